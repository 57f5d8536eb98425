#pragma once

// Where a station keeps its records and under which name: the [records]
// group of Station.ini beside Setting.ini, or MOVRA_RECORDS_URL, which wins.
// The paths are config/SettingIni.h's.

#include <QString>
#include <optional>

namespace movra::records {

// postgresql://user:password@host:port/dbname, or with ?host=/socket/dir.
struct CentralUrl
{
    QString user;
    QString password;
    QString host; // a name, an address or a socket folder
    int port = 5432;
    QString database;

    static std::optional<CentralUrl> parse(const QString &url, QString *error = nullptr);

    // The URL with the password replaced by ***, for logs and messages.
    QString redacted() const;
    // Names the database without any secret: the key of the copy position.
    QString target() const;
};

// Hides the password of every URL or conninfo in `text`, whatever else it
// says: user:secret@ becomes user:***@, password=secret becomes password=***.
QString redactUrl(const QString &text);

struct StationConfig
{
    QString url;     // empty: no central database
    QString urlFrom; // "MOVRA_RECORDS_URL" or the file it came from
    QString station; // as configured; may be empty

    // The configured name, or the host name.
    QString stationName() const;

    // A non-empty `urlFromEnvironment` (MOVRA_RECORDS_URL) wins over the file.
    static StationConfig load(const QString &stationIni, const QString &urlFromEnvironment);
};

} // namespace movra::records
