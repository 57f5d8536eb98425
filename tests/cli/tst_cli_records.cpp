// What movra keeps: the records of each command in the window's record
// store (a real SQLite file in the test's own folder), read back with
// `movra records export`; --db and --no-records; the records of a command
// cut short by Ctrl+C or by the port going away.

#include <QtTest>
#include <csignal>

#include "CliRig.h"
#include "Pty.h"
#include "link/Requests.h"

#ifdef Q_OS_UNIX
#include <signal.h>
#include <sys/types.h>
#endif

using clitest::frameOf;
using clitest::Rig;
using clitest::Run;

class TestCliRecords : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void checkIsReadBack();
    void exportAsCsv();
    void exportSpan_data();
    void exportSpan();
    void writeAndReadBack();
    void failedConnection();
    void interruptedCheckKeepsItsReadings();
    void lostPortEndsTheUnit();
    void noRecordsAndAnotherFile();
    void badUrl();
};

namespace {
// "kind[ detail]" for each exported record, in order.
QStringList summary(const QVector<QJsonObject> &records)
{
    QStringList out;
    for (const QJsonObject &r : records) {
        const QString kind = r.value("kind").toString();
        QString line = kind;
        if (kind == QLatin1String("attempt"))
            line += QStringLiteral(" ok=%1 baud=%2")
                        .arg(r.value("ok").toBool())
                        .arg(r.value("baud").toInt());
        else if (kind == QLatin1String("reading"))
            line += QStringLiteral(" %1 %2/%3/%4/%5 %6")
                        .arg(r.value("quantity").toString())
                        .arg(r.value("value").toDouble())
                        .arg(r.value("reference").toDouble())
                        .arg(r.value("tolerance").toDouble())
                        .arg(r.value("deviation").toDouble())
                        .arg(r.value("pass").toBool() ? "pass" : "fail");
        else if (kind == QLatin1String("write"))
            line += QStringLiteral(" %1=%2 %3")
                        .arg(r.value("parameter").toString())
                        .arg(r.value("value").toDouble())
                        .arg(r.value("confirmed").toBool() ? "confirmed" : "unconfirmed");
        else if (kind == QLatin1String("disconnect"))
            line += QLatin1Char(' ') + r.value("ended_by").toString();
        out << line;
    }
    return out;
}

void signalWhen(QProcess &p, bool now, int signal)
{
#ifdef Q_OS_UNIX
    if (now)
        ::kill(pid_t(p.processId()), signal);
#else
    Q_UNUSED(p)
    Q_UNUSED(now)
    Q_UNUSED(signal)
#endif
}
} // namespace

void TestCliRecords::init()
{
    if (!movratest::PtyPair::isSupported())
        QSKIP("needs pseudo-terminals");
}

void TestCliRecords::checkIsReadBack()
{
    Rig rig;
    rig.device().setFixedTemperature(251);
    rig.device().setFixedHumidity(462);
    QVERIFY(rig.startDevice());
    const Run check = rig.runRecording(
        {"check", "--temp", "25:0.5", "--humi", "45:1", "--count", "2", "--interval", "0"});
    QCOMPARE(check.status, 1); // humidity 1.2 off
    const Run r = rig.run({"records", "export", "--format", "json"});
    QCOMPARE(r.status, 0);
    QVERIFY(r.err.isEmpty());
    const auto records = r.events(QStringLiteral("record"));
    QCOMPARE(records.size(), r.events().size());
    QCOMPARE(summary(records),
             (QStringList{"attempt ok=1 baud=9600", "reading humidity 46.2/45/1/1.2 fail",
                          "reading temperature 25.1/25/0.5/0.1 pass",
                          "reading humidity 46.2/45/1/1.2 fail",
                          "reading temperature 25.1/25/0.5/0.1 pass", "disconnect operator"}));
    // One unit from the connection to its end; times in their own offset.
    const QString unit = records[0].value("unit").toString();
    QVERIFY(!unit.isEmpty());
    for (const QJsonObject &rec : records) {
        QCOMPARE(rec.value("unit").toString(), unit);
        const QString time = rec.value("time").toString();
        QVERIFY2(
            QRegularExpression(QStringLiteral(R"(\.\d{3}[+-]\d\d:\d\d$)")).match(time).hasMatch(),
            qPrintable(time));
    }
    QCOMPARE(records[0].value("port").toString(), rig.port());
    QCOMPARE(records[0].value("ident").toString(), QStringLiteral("ARDENO KVT582-TH V1.31"));
    // --json alone gives the same events.
    QCOMPARE(rig.run({"--json", "records", "export"}).out, r.out);
}

void TestCliRecords::exportAsCsv()
{
    Rig rig;
    // No file yet: the header, and no file made for it.
    const Run none = rig.run({"records", "export"});
    QCOMPARE(none.status, 0);
    // As a spreadsheet on Windows opens it: UTF-8 with a byte-order mark.
    QVERIFY(none.rawOut.startsWith("\xEF\xBB\xBF"));
    QCOMPARE(none.outLines().size(), 1);
    QVERIFY(!QFileInfo::exists(rig.recordsFile()));

    QVERIFY(rig.startDevice());
    QCOMPARE(rig.runRecording({"check", "--temp", "25:100"}).status, 0);
    const Run r = rig.run({"records", "export", "--format", "csv"});
    QCOMPARE(r.status, 0);
    QCOMPARE(r.outLines().first(), none.outLines().first());
    QCOMPARE(r.outLines().size(), 1 + 3); // attempt, temperature, disconnect
    QVERIFY(r.out.contains(QStringLiteral("\r\n")));
}

void TestCliRecords::exportSpan_data()
{
    QTest::addColumn<QStringList>("span");
    QTest::addColumn<int>("records");

    const QString today = QDate::currentDate().toString(Qt::ISODate);
    const QString tomorrow = QDate::currentDate().addDays(1).toString(Qt::ISODate);
    const QString yesterday = QDate::currentDate().addDays(-1).toString(Qt::ISODate);
    QTest::newRow("all") << QStringList{} << 3;
    QTest::newRow("since today") << QStringList{"--since", today} << 3;
    QTest::newRow("until today: the whole day") << QStringList{"--until", today} << 3;
    QTest::newRow("since tomorrow") << QStringList{"--since", tomorrow} << 0;
    QTest::newRow("until yesterday") << QStringList{"--until", yesterday} << 0;
    QTest::newRow("until today's midnight, exactly")
        << QStringList{"--until", today + QStringLiteral("T00:00:00")} << 0;
    QTest::newRow("the unit's serial number") << QStringList{"--serial", "SN-5"} << 3;
    QTest::newRow("another serial number") << QStringList{"--serial", "SN-6"} << 0;
}

void TestCliRecords::exportSpan()
{
    QFETCH(QStringList, span);
    QFETCH(int, records);

    Rig rig;
    QVERIFY(rig.startDevice());
    QCOMPARE(rig.runRecording({"--serial", "SN-5", "check", "--temp", "25:100"}).status, 0);
    const Run r = rig.run(QStringList{"--json", "records", "export"} + span);
    QCOMPARE(r.status, 0);
    QCOMPARE(r.events(QStringLiteral("record")).size(), records);
}

void TestCliRecords::writeAndReadBack()
{
    Rig rig;
    QVERIFY(rig.startDevice());
    QCOMPARE(rig.runRecording({"write", "--temp-offset", "-0.7", "--new-station", "12"}).status, 0);
    QCOMPARE(rig.runRecording({"params"}).status, 0);
    const auto records = rig.run({"--json", "records", "export"}).events(QStringLiteral("record"));
    QCOMPARE(summary(records),
             (QStringList{"attempt ok=1 baud=9600", "write temp_offset=-0.7 confirmed",
                          "write station=12 confirmed", "batch", "disconnect operator",
                          "attempt ok=1 baud=9600", "batch", "disconnect operator"}));
    const QJsonObject batch = records[3];
    QCOMPARE(batch.value("batch_station").toInt(), 12);
    QCOMPARE(batch.value("batch_temp_offset").toDouble(), -0.7);
    QCOMPARE(batch.value("batch_baud").toInt(), 9600);
}

void TestCliRecords::failedConnection()
{
    Rig rig;
    movrasim::Faults silent;
    silent.silent = true;
    rig.device().setFaults(silent);
    QVERIFY(rig.startDevice());
    QCOMPARE(rig.runRecording({"--baud", "19200", "identify"}).status, 3);
    const auto records = rig.run({"--json", "records", "export"}).events(QStringLiteral("record"));
    QCOMPARE(summary(records), QStringList{"attempt ok=0 baud=19200"});
    QVERIFY(!records[0].contains("unit"));
    QCOMPARE(records[0].value("reason").toString(),
             QStringLiteral("probe: no answer within 120 ms"));
}

void TestCliRecords::interruptedCheckKeepsItsReadings()
{
    Rig rig;
    QVERIFY(rig.startDevice());
    bool sent = false;
    const Run r =
        rig.runRecording({"--json", "check", "--temp", "25:100", "--count", "0", "--interval", "5"},
                         [&](QProcess &p, const QString &out) {
                             const bool now = !sent && out.contains("\"check\"");
                             sent = sent || now;
                             signalWhen(p, now, SIGINT);
                         });
    QCOMPARE(r.status, 130);
    const auto records = rig.run({"--json", "records", "export"}).events(QStringLiteral("record"));
    QCOMPARE(records.size(), 3);
    QCOMPARE(records[1].value("kind").toString(), QStringLiteral("reading"));
    QCOMPARE(records[2].value("ended_by").toString(), QStringLiteral("operator"));
    QCOMPARE(records[2].value("reason").toString(), QStringLiteral("interrupted"));
}

void TestCliRecords::lostPortEndsTheUnit()
{
    Rig rig;
    QVERIFY(rig.startDevice());
    const Run r = rig.runRecording(
        {"--json", "check", "--temp", "25:100", "--count", "0", "--interval", "0.1"},
        [&](QProcess &, const QString &out) {
            if (out.count(QStringLiteral("\"check\"")) == 2)
                rig.stopDevice();
        });
    QCOMPARE(r.status, 4);
    const auto records = rig.run({"--json", "records", "export"}).events(QStringLiteral("record"));
    QCOMPARE(summary(records).mid(3), QStringList{"disconnect port_lost"});
    QCOMPARE(records.size(), 4);
    QVERIFY(!records[3].value("reason").toString().isEmpty());
}

void TestCliRecords::noRecordsAndAnotherFile()
{
    Rig rig;
    QVERIFY(rig.startDevice());
    QCOMPARE(rig.runOnDevice({"check", "--temp", "25:100"}).status, 0);
    QVERIFY(!QFileInfo::exists(rig.recordsFile()));

    const QString other = rig.scratch() + QStringLiteral("/line-3.sqlite");
    QCOMPARE(rig.runRecording({"--db", other, "check", "--temp", "25:100"}).status, 0);
    QVERIFY(QFileInfo::exists(other));
    QVERIFY(!QFileInfo::exists(rig.recordsFile()));
    const Run r = rig.run({"--db", other, "--json", "records", "export"});
    QCOMPARE(r.events(QStringLiteral("record")).size(), 3);
}

void TestCliRecords::badUrl()
{
    Rig rig;
    QVERIFY(rig.startDevice());
    const Run r = rig.runRecording({"--db", "postgresql://line:s3cret@db.example/", "identify"});
    QCOMPARE(r.status, 2);
    QCOMPARE(r.errLines().size(), 1);
    QVERIFY2(r.err.startsWith(QStringLiteral("movra: --db: ")), qPrintable(r.err));
    QVERIFY(!r.err.contains(QStringLiteral("s3cret")));
    QVERIFY(rig.heard().isEmpty());
}

QTEST_GUILESS_MAIN(TestCliRecords)
#include "tst_cli_records.moc"
