// Where the records go: the central URL and its password, Station.ini's
// [records] group beside someone else's groups, and MOVRA_RECORDS_URL.

#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QtTest>

#include "RecordsTestSupport.h"
#include "config/IniGroup.h"
#include "config/SettingIni.h"
#include "records/RecordStore.h"
#include "records/StationConfig.h"

using namespace records_test;

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void write(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

} // namespace

class ConfigTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { isolate(); }

    void parsesUrl_data();
    void parsesUrl();
    void refusesUrl_data();
    void refusesUrl();
    void redacts_data();
    void redacts();
    void readsStationIni();
    void environmentWins();
    void savesOnlyItsGroup();
    void pathsBesideSettingIni();
    void badUrlIsReportedWithoutPassword();

private:
    QTemporaryDir dir;
};

void ConfigTest::parsesUrl_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("database");

    QTest::newRow("full") << "postgresql://qa:secret@db.line3:5433/records"
                          << "qa"
                          << "secret"
                          << "db.line3" << 5433 << "records";
    QTest::newRow("default port") << "postgresql://qa:secret@10.0.0.5/records"
                                  << "qa"
                                  << "secret"
                                  << "10.0.0.5" << 5432 << "records";
    QTest::newRow("short scheme") << "postgres://qa@server/r"
                                  << "qa"
                                  << ""
                                  << "server" << 5432 << "r";
    QTest::newRow("encoded password") << "postgresql://qa:p%40ss%3Aw0rd%2F@h/db"
                                      << "qa"
                                      << "p@ss:w0rd/"
                                      << "h" << 5432 << "db";
    QTest::newRow("socket folder") << "postgresql://qa:pw@/db?host=/run/postgresql&port=5433"
                                   << "qa"
                                   << "pw"
                                   << "/run/postgresql" << 5433 << "db";
    QTest::newRow("encoded socket folder") << "postgresql://qa:pw@/db?host=%2Ftmp%2Fpg%20sock"
                                           << "qa"
                                           << "pw"
                                           << "/tmp/pg sock" << 5432 << "db";
    QTest::newRow("ipv6") << "postgresql://qa:pw@[::1]:6000/db"
                          << "qa"
                          << "pw"
                          << "::1" << 6000 << "db";
    QTest::newRow("no host") << "postgresql://qa@/db"
                             << "qa"
                             << ""
                             << "localhost" << 5432 << "db";
}

void ConfigTest::parsesUrl()
{
    QFETCH(QString, url);
    const std::optional<CentralUrl> parsed = CentralUrl::parse(url);
    QVERIFY(parsed);
    QTEST(parsed->user, "user");
    QTEST(parsed->password, "password");
    QTEST(parsed->host, "host");
    QTEST(parsed->port, "port");
    QTEST(parsed->database, "database");
    if (!parsed->password.isEmpty()) {
        QVERIFY(!parsed->redacted().contains(parsed->password));
        QVERIFY(!parsed->target().contains(parsed->password));
    }
}

void ConfigTest::refusesUrl_data()
{
    QTest::addColumn<QString>("url");
    QTest::newRow("empty") << "";
    QTest::newRow("other scheme") << "mysql://qa:pw@h/db";
    QTest::newRow("no database") << "postgresql://qa:pw@h";
    QTest::newRow("not a url") << "qa:pw at server";
}

void ConfigTest::refusesUrl()
{
    QFETCH(QString, url);
    QString why;
    QVERIFY(!CentralUrl::parse(url, &why));
    QVERIFY(!why.isEmpty());
}

void ConfigTest::redacts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    QTest::newRow("url") << "postgresql://qa:hunter2@db/records"
                         << "postgresql://qa:***@db/records";
    QTest::newRow("url inside a sentence") << "cannot reach postgres://qa:hunter2@db:5432/r now"
                                           << "cannot reach postgres://qa:***@db:5432/r now";
    QTest::newRow("no password") << "postgresql://qa@db/records"
                                 << "postgresql://qa@db/records";
    QTest::newRow("conninfo") << "host=db password=hunter2 user=qa"
                              << "host=db password=*** user=qa";
    QTest::newRow("quoted conninfo") << "password='hun ter2' user=qa"
                                     << "password=*** user=qa";
    QTest::newRow("query parameter") << "postgresql://db/r?user=qa&password=hunter2&ssl=1"
                                     << "postgresql://db/r?user=qa&password=***&ssl=1";
}

void ConfigTest::redacts()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(redactUrl(text), expected);
}

void ConfigTest::readsStationIni()
{
    const QString ini = dir.filePath(QStringLiteral("Station.ini"));
    write(ini, "[trend]\nwindow=600\n\n[records]\nurl=postgresql://qa:pw@db/records\n"
               "station=\xE8\xA3\x85\xE9\x85\x8D\xE7\xBA\xBF 3\n");
    const StationConfig config = StationConfig::load(ini, QString());
    QCOMPARE(config.url, QStringLiteral("postgresql://qa:pw@db/records"));
    QCOMPARE(config.station, QStringLiteral("装配线 3"));
    QCOMPARE(config.stationName(), QStringLiteral("装配线 3"));
    QCOMPARE(config.urlFrom, QDir::toNativeSeparators(ini));

    const StationConfig missing =
        StationConfig::load(dir.filePath(QStringLiteral("none.ini")), QString());
    QVERIFY(missing.url.isEmpty());
    QCOMPARE(missing.stationName(), QSysInfo::machineHostName());
}

void ConfigTest::environmentWins()
{
    const QString ini = dir.filePath(QStringLiteral("Station.ini"));
    write(ini, "[records]\nurl=postgresql://qa:pw@file/records\nstation=A\n");
    const StationConfig config =
        StationConfig::load(ini, QStringLiteral("postgresql://ci:pw@env/records"));
    QCOMPARE(config.url, QStringLiteral("postgresql://ci:pw@env/records"));
    QCOMPARE(config.urlFrom, QStringLiteral("MOVRA_RECORDS_URL"));
    QCOMPARE(config.station, QStringLiteral("A"));
}

void ConfigTest::savesOnlyItsGroup()
{
    const QString ini = dir.filePath(QStringLiteral("Station.ini"));
    const QByteArray others("; by hand\r\n[trend]\r\nwindow = 600\r\nseries=temperature\r\n\r\n");
    write(ini, others + "[records]\r\nurl=old\r\nkept=1\r\n");
    QVERIFY(movra::config::updateIniGroup(
        ini, QStringLiteral("records"),
        {{QStringLiteral("url"), QStringLiteral("postgresql://qa:pw@new/r")},
         {QStringLiteral("station"), QStringLiteral("二号工位")}}));
    QSettings check(ini, QSettings::IniFormat);
    check.setIniCodec("UTF-8");
    QCOMPARE(check.value(QStringLiteral("trend/window")).toInt(), 600);
    QCOMPARE(check.value(QStringLiteral("trend/series")).toString(), QStringLiteral("temperature"));
    QCOMPARE(check.childGroups(), QStringList({"records", "trend"}));
    const StationConfig config = StationConfig::load(ini, QString());
    QCOMPARE(config.url, QStringLiteral("postgresql://qa:pw@new/r"));
    QCOMPARE(config.station, QStringLiteral("二号工位"));
    QVERIFY(readAll(ini).startsWith(others));
    QCOMPARE(check.value(QStringLiteral("records/kept")).toInt(), 1);
    // Readable by hand: the name in UTF-8, not escaped.
    QVERIFY(readAll(ini).contains(QStringLiteral("二号工位").toUtf8()));
}

void ConfigTest::pathsBesideSettingIni()
{
    const QString setting = dir.filePath(QStringLiteral("conf/Setting.ini"));
    QCOMPARE(movra::config::stationIniPath(setting),
             dir.filePath(QStringLiteral("conf/Station.ini")));
    QCOMPARE(movra::config::recordsPath(setting),
             dir.filePath(QStringLiteral("conf/records.sqlite")));
}

void ConfigTest::badUrlIsReportedWithoutPassword()
{
    RecordStore store;
    QSignalSpy problems(&store, &RecordStore::problem);
    QVERIFY(!store.startCentral(QStringLiteral("postgresql://qa:hunter2@db")));
    QCOMPARE(problems.count(), 1);
    const QString message = problems.at(0).at(0).toString();
    QVERIFY2(!message.contains(QStringLiteral("hunter2")), qPrintable(message));
    QVERIFY2(message.contains(QStringLiteral("qa:***@db")), qPrintable(message));
}

QTEST_GUILESS_MAIN(ConfigTest)
#include "tst_records_config.moc"
