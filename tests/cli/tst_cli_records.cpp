// What movra keeps: the records of each command in the window's record
// store (a real SQLite file in the test's own folder), read back with
// `movra records export`; --db and --no-records; the records of a command
// cut short by Ctrl+C or by the port going away.

#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>
#include <csignal>

#include "CliRig.h"
#include "PgCluster.h"
#include "Pty.h"
#include "RecordsTestSupport.h"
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
    void exportToFullDisk();
    void calibrationIsTraced_data();
    void calibrationIsTraced();
    void failedConnection();
    void interruptedCheckKeepsItsReadings();
    void lostPortEndsTheUnit();
    void noRecordsAndAnotherFile();
    void badUrl();
    void storeFailures_data();
    void storeFailures();
    void centralCopyAtExit();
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
        else if (kind == QLatin1String("calibration"))
            line += QStringLiteral(" %1 %2/%3/%4/%5 written=%6 %7")
                        .arg(r.value("quantity").toString())
                        .arg(r.value("as_found").toDouble())
                        .arg(r.value("correction_before").toDouble())
                        .arg(r.value("correction_after").toDouble())
                        .arg(r.value("as_left").toDouble())
                        .arg(r.value("written").toBool())
                        .arg(r.value("pass").toBool() ? "pass" : "fail");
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
        {"check", "--temp", "25:0.5", "--humi", "48:1", "--count", "2", "--interval", "0"});
    QCOMPARE(check.status, 1); // humidity 1.8 off
    const Run r = rig.run({"records", "export", "--format", "json"});
    QCOMPARE(r.status, 0);
    QVERIFY(r.err.isEmpty());
    const auto records = r.events(QStringLiteral("record"));
    QCOMPARE(records.size(), r.events().size());
    QCOMPARE(summary(records),
             (QStringList{"attempt ok=1 baud=9600", "reading humidity 46.2/48/1/-1.8 fail",
                          "reading temperature 25.1/25/0.5/0.1 pass",
                          "reading humidity 46.2/48/1/-1.8 fail",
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
    QCOMPARE(records[0].value("address").toInt(), 1); // the station used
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

// An export that stdout does not take is not a complete one.
void TestCliRecords::exportToFullDisk()
{
    Rig rig;
    QVERIFY(rig.startDevice());
    QCOMPARE(rig.runRecording({"check", "--temp", "25:100"}).status, 0);
    const Run r = rig.runProgram("sh", {"-c", "exec \"$0\" records export >/dev/full", MOVRA_CLI});
    QCOMPARE(r.status, 5);
    QVERIFY2(r.err.contains(QStringLiteral("standard output")), qPrintable(r.err));
}

void TestCliRecords::calibrationIsTraced_data()
{
    QTest::addColumn<QString>("due");
    QTest::addColumn<bool>("expired");
    QTest::newRow("reference in date") << "2099-12-31" << false;
    QTest::newRow("expired reference allowed") << "2020-01-31" << true;
}

// Every record of the run names the unit, the operator and the reference;
// the calibration has a record of its own per quantity.
void TestCliRecords::calibrationIsTraced()
{
    QFETCH(QString, due);
    QFETCH(bool, expired);
    Rig rig;
    rig.device().setFixedTemperature(248);
    rig.device().setFixedHumidity(440);
    QVERIFY(rig.startDevice());
    QStringList args{"--serial",
                     "SN-8",
                     "--operator",
                     "李工",
                     "--reference",
                     "REF-3",
                     "--reference-due",
                     due,
                     "calibrate",
                     "--temp",
                     "25",
                     "--humi",
                     "45",
                     "--settle",
                     "0",
                     "--samples",
                     "2",
                     "--interval",
                     "0.2"};
    if (expired)
        args << "--allow-expired-reference";
    QCOMPARE(rig.runRecording(args).status, 0);
    const auto records = rig.run({"--json", "records", "export", "--serial", "SN-8"})
                             .events(QStringLiteral("record"));
    QVERIFY(records.size() > 4);
    for (const QJsonObject &r : records) {
        QCOMPARE(
            QStringList({r.value("serial").toString(), r.value("operator").toString(),
                         r.value("reference_id").toString(), r.value("reference_due").toString()}),
            QStringList({"SN-8", "李工", "REF-3", due}));
        QCOMPARE(r.value("reference_expired").toBool(), expired);
    }
    QCOMPARE(summary(records).filter(QStringLiteral("calibration")),
             (QStringList{"calibration temperature 24.8/0/0.2/25 written=1 pass",
                          "calibration humidity 44/0/1/45 written=1 pass"}));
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

void TestCliRecords::storeFailures_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("exportStatus");
    QTest::addColumn<QString>("reason");

    QTest::newRow("corrupt") << "corrupt" << 5 << "damaged";
    QTest::newRow("newer version") << "newer" << 5 << "newer version (format 99";
    QTest::newRow("another program's file") << "foreign" << 5 << "another program's data";
    QTest::newRow("read-only folder") << "read-only" << 0 << "cannot be opened";
    QTest::newRow("full disk") << "full" << 0 << "disk is full";
    QTest::newRow("locked by another process") << "locked" << 0 << "locked by another program";
}

namespace {
QString sqlOn(const QString &file, const QString &sql)
{
    QString error;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "raw");
        db.setDatabaseName(file);
        if (!db.open())
            error = db.lastError().text();
        QSqlQuery q(db);
        if (error.isEmpty() && !q.exec(sql))
            error = q.lastError().text();
    }
    QSqlDatabase::removeDatabase("raw");
    return error;
}
} // namespace

// Each fault of the file against a check that passes, one that fails and
// the export: one line naming the file and why, 5 only in place of 0, the
// file as it was; without records, nothing to say.
void TestCliRecords::storeFailures()
{
    QFETCH(QString, fault);
    QFETCH(int, exportStatus);
    QFETCH(QString, reason);

    Rig rig;
    rig.device().setFixedTemperature(251);
    QVERIFY(rig.startDevice());
    const QString folder = rig.scratch() + QStringLiteral("/store");
    const QString file = folder + QStringLiteral("/records.sqlite");
    QVERIFY(QDir().mkpath(folder));
    QCOMPARE(rig.runRecording({"--db", file, "check", "--temp", "25:1"}).status, 0);

    QStringList wrapper; // a program the runs go through, and its arguments
    std::unique_ptr<records_test::ReadOnly> readOnly;
    QProcess locker;
    if (fault == QLatin1String("corrupt")) {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(8192, 'x'));
    } else if (fault == QLatin1String("newer")) {
        QCOMPARE(sqlOn(file, "PRAGMA user_version = 99"), QString());
    } else if (fault == QLatin1String("foreign")) {
        QVERIFY(QFile::remove(file));
        QCOMPARE(sqlOn(file, "CREATE TABLE customers(name TEXT)"), QString());
    } else if (fault == QLatin1String("read-only")) {
        readOnly = std::make_unique<records_test::ReadOnly>(folder);
        QVERIFY2(readOnly->ok(), qPrintable(readOnly->error()));
    } else if (fault == QLatin1String("locked")) {
        locker.start(records_test::helperPath(), {QStringLiteral("lock"), file});
        QVERIFY(locker.waitForReadyRead(10000));
        QCOMPARE(locker.readLine().trimmed(), QByteArray("locked"));
    } else if (fault == QLatin1String("full")) {
        // A tmpfs of its own for each run, the file copied in and the rest
        // filled; the file's digest is compared inside, before it goes.
        const QString seed = rig.scratch() + QStringLiteral("/seed.sqlite");
        QVERIFY(QFile::copy(file, seed));
        wrapper = QStringList{
            "--user",
            "--map-root-user",
            "--mount",
            "sh",
            "-c",
            "mount -t tmpfs -o size=256k tmpfs \"$1\" || exit 97; f=\"$1/records.sqlite\";"
            " cp \"$2\" \"$f\"; cat /dev/zero > \"$1/fill\" 2>/dev/null;"
            " d=$(sha256sum < \"$f\"); shift 2; \"$@\"; s=$?;"
            " [ \"$(sha256sum < \"$f\")\" = \"$d\" ] || s=98; exit $s",
            "sh",
            folder,
            seed,
            MOVRA_CLI};
    }
    const QByteArray before = records_test::fileHash(file);
    const auto run = [&](const QStringList &args) {
        return wrapper.isEmpty() ? rig.run(args) : rig.runProgram("unshare", wrapper + args);
    };
    const QString line = QStringLiteral("movra: ") + QStringLiteral("records: %1: ").arg(file);
    const Run passes = run({"--port", rig.port(), "--db", file, "check", "--temp", "25:1"});
    if (!wrapper.isEmpty() && (passes.status == 97 || passes.status < 0))
        QSKIP(qPrintable("no private tmpfs: " + passes.err));
    QCOMPARE(passes.status, 5);
    QCOMPARE(passes.outLines().size(), 3); // identified, reading, check: as usual
    QCOMPARE(passes.errLines().size(), 1);
    QVERIFY2(passes.err.startsWith(line) && passes.err.contains(reason), qPrintable(passes.err));

    const Run fails = run({"--port", rig.port(), "--db", file, "check", "--temp", "25:0.1"});
    QCOMPARE(fails.status, 1);
    QCOMPARE(fails.errLines().size(), 2);
    QVERIFY2(fails.errLines().at(1).startsWith(QStringLiteral("movra: warning: records: ")),
             qPrintable(fails.err));

    const Run exported = run({"--db", file, "--json", "records", "export"});
    QCOMPARE(exported.status, exportStatus);
    if (exportStatus == 0) {
        QVERIFY2(exported.err.isEmpty(), qPrintable(exported.err));
        QCOMPARE(exported.events(QStringLiteral("record")).size(), 3);
    } else {
        QCOMPARE(exported.errLines().size(), 1);
        QVERIFY2(exported.err.startsWith(line) && exported.err.contains(reason),
                 qPrintable(exported.err));
        QCOMPARE(exported.events(QStringLiteral("error")).size(), 1);
    }
    QCOMPARE(run({"--port", rig.port(), "--no-records", "check", "--temp", "25:1"}).status, 0);
    QCOMPARE(records_test::fileHash(file), before);
    if (locker.state() == QProcess::Running) {
        locker.write("\n");
        QVERIFY(locker.waitForFinished(10000));
    }
}

// The central copy is complete when movra exits; while the server is away,
// or refuses the password, each run says so in one line without the
// password, and the records follow on the next run that gets through.
void TestCliRecords::centralCopyAtExit()
{
    records_test::PgCluster pg;
    REQUIRE_CLUSTER(pg);
    Rig rig;
    QVERIFY(rig.startDevice());
    rig.env.insert(QStringLiteral("MOVRA_RECORDS_URL"), pg.url());
    const auto local = [&] {
        return rig.run({"--json", "records", "export"}).events(QStringLiteral("record")).size();
    };
    const QStringList check{"check", "--temp", "25:100"};
    for (int i = 0; i < 3; ++i) {
        const Run r = rig.runRecording(check);
        QCOMPARE(r.status, 0);
        QVERIFY2(r.err.isEmpty(), qPrintable(r.err));
        QCOMPARE(pg.count(), qint64(local()));
    }
    const Run central = rig.run({"--db", pg.url(), "--json", "records", "export"});
    QVERIFY2(central.status == 0, qPrintable(central.err));
    const auto records = central.events(QStringLiteral("record"));
    QCOMPARE(records.size(), 9);
    const QString station = records[0].value("station").toString();
    QCOMPARE(rig.run({"--db", pg.url(), "--json", "records", "export", "--station", station})
                 .events(QStringLiteral("record"))
                 .size(),
             9);
    QCOMPARE(rig.run({"--db", pg.url(), "--json", "records", "export", "--station", "other"})
                 .events(QStringLiteral("record"))
                 .size(),
             0);

    QVERIFY(pg.stop());
    const auto saysOnce = [&](const Run &r, int status) {
        QVERIFY2(r.status == status, qPrintable(QString::number(r.status) + ": " + r.err));
        QVERIFY2(r.errLines().size() == 1, qPrintable(r.err));
        QVERIFY(!r.err.contains(pg.password()));
    };
    saysOnce(rig.runRecording(check), 0);
    saysOnce(rig.run({"--db", pg.url(), "records", "export"}), 5);
    QVERIFY(pg.start());
    QCOMPARE(rig.runRecording(check).err, QString());
    QCOMPARE(pg.count(), qint64(local()));

    QString wrong = pg.url();
    wrong.replace(QString::fromLatin1(QUrl::toPercentEncoding(pg.password())), "not-it");
    rig.env.insert(QStringLiteral("MOVRA_RECORDS_URL"), wrong);
    for (int i = 0; i < 2; ++i) {
        const Run r = rig.runRecording(check);
        saysOnce(r, 0);
        QVERIFY2(r.err.contains(QStringLiteral("password")) && !r.err.contains("not-it"),
                 qPrintable(r.err));
    }
}

QTEST_GUILESS_MAIN(TestCliRecords)
#include "tst_cli_records.moc"
