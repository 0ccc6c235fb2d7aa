// The command line on the database it is told to use: --database, [Database] Url, the file;
// what it says about it (info, --help), and that a server asked for is never swapped for the
// file.
#include "FileBytes.h"
#include "cli/CliProcess.h"
#include "extract/LoopbackPort.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// An address where nothing listens: the server refuses the connection.
QString refusingServer(const QString& userPart = QStringLiteral("team"))
{
    return QStringLiteral("postgresql://%1@127.0.0.1:%2/kestrova").arg(userPart).arg(freeLoopbackPort());
}

void writeConfigUrl(const QString& dataDir, const QString& url)
{
    writeAll(dataDir + "/config.ini", "[Database]\r\nUrl=" + url.toUtf8() + "\r\n");
}

TEST(CliStoreChoice, InfoNamesTheFileAndCountsShopsAndTheirRatings)
{
    QTemporaryDir dir;
    ASSERT_EQ(runCli(dir.path(), {"sql", "insert into dianBase(id, dianzhu) values (4, '甲')"}).status, 0);
    ASSERT_EQ(runCli(dir.path(), {"sql", "insert into dianBase(id, dianzhu) values (7, '乙')"}).status, 0);
    for (int shop : {4, 4, 7, 99})
        ASSERT_EQ(
            runCli(dir.path(),
                   {"sql", QStringLiteral("insert into pjInfo(dian_id, pj) values (%1, '好评')").arg(shop)})
                .status,
            0);

    CliResult r = runCli(dir.path(), {"info"});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
    ASSERT_EQ(r.out.count('\n'), 1) << r.out.toStdString();
    QJsonParseError parseError;
    const QJsonObject info = QJsonDocument::fromJson(r.out.toUtf8(), &parseError).object();
    ASSERT_EQ(parseError.error, QJsonParseError::NoError) << r.out.toStdString();
    EXPECT_EQ(info.keys(), (QStringList{"database", "engine", "ratings", "shops", "version"}));
    EXPECT_EQ(info["engine"].toString(), "SQLite");
    EXPECT_TRUE(QRegularExpression("^3\\.\\d+\\.\\d+").match(info["version"].toString()).hasMatch())
        << r.out.toStdString();
    EXPECT_EQ(info["database"].toString(), dir.filePath("quelmar2.mdb"));
    EXPECT_EQ(info["shops"].toInt(), 2);
    // The rating of shop 99, which is not stored, is no record.
    EXPECT_EQ(info["ratings"].toInt(), 3);

    r = runCli(dir.path(), {"info", "extra"});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.out.isEmpty());
}

TEST(CliStoreChoice, AnAddressThatIsNoConnectionUriIsRefusedAndNoFileIsMade)
{
    for (const QString& bad : {QStringLiteral("db.local:5432"), QStringLiteral("host=db.local dbname=k")}) {
        SCOPED_TRACE(bad.toStdString());
        QTemporaryDir dir;
        CliResult r = runCli(dir.path(), {"--database", bad, "sql", "select 1 as n"});
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(r.out.isEmpty());
        EXPECT_TRUE(r.err.contains("--database must be a PostgreSQL connection URI")) << r.err.toStdString();
        EXPECT_FALSE(QFile::exists(dir.filePath("quelmar2.mdb")));

        // The same address in config.ini: the run fails (the file is not opened instead).
        writeConfigUrl(dir.path(), bad);
        for (const QStringList& command :
             {QStringList{"sql", "select 1 as n"}, QStringList{"info"}, QStringList{"runs"}}) {
            SCOPED_TRACE(command.join(' ').toStdString());
            r = runCli(dir.path(), command);
            EXPECT_EQ(r.status, 1);
            EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
            EXPECT_TRUE(r.err.contains("[Database] Url in config.ini must be a PostgreSQL connection URI"))
                << r.err.toStdString();
            EXPECT_FALSE(QFile::exists(dir.filePath("quelmar2.mdb")));
        }
    }
    // A config.ini that cannot be read may name a server: the file is not opened on a guess.
    {
        QTemporaryDir dir;
        ASSERT_TRUE(QDir(dir.path()).mkdir("config.ini"));
        CliResult r = runCli(dir.path(), {"sql", "select 1 as n"});
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.out.isEmpty());
        EXPECT_TRUE(
            r.err.contains("cannot read " + dir.filePath("config.ini") + " to learn which database to use"))
            << r.err.toStdString();
        EXPECT_FALSE(QFile::exists(dir.filePath("quelmar2.mdb")));
        // --database needs no configuration.
        r = runCli(dir.path(), {"--database", refusingServer(), "sql", "select 1 as n"});
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.err.contains("database error: ")) << r.err.toStdString();
    }
    QTemporaryDir dir;
    CliResult r = runCli(dir.path(), {"--database", "", "info"});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.err.contains("--database needs a PostgreSQL connection URI")) << r.err.toStdString();
    r = runCli(dir.path(), {"info", "--database"});
    EXPECT_EQ(r.status, 2) << "an option after the command is the command's";
}

TEST(CliStoreChoice, AServerThatRefusesIsADatabaseErrorAndTheFileIsNotUsedInstead)
{
    QTemporaryDir dir;
    // A file with a shop stands ready: a run that fell back to it would succeed.
    ASSERT_EQ(runCli(dir.path(), {"sql", "insert into dianBase(dianzhu) values ('甲')"}).status, 0);
    const QByteArray before = readAll(dir.filePath("quelmar2.mdb"));
    const QString secret = QStringLiteral("s3cretPw");
    const QString url = refusingServer(QStringLiteral("team:") + secret);

    for (bool fromConfig : {false, true}) {
        SCOPED_TRACE(fromConfig ? "config.ini" : "--database");
        QStringList prefix;
        if (fromConfig)
            writeConfigUrl(dir.path(), url);
        else
            prefix = QStringList{"--database", url};
        for (const QStringList& command :
             {QStringList{"sql", "select count(*) as n from dianBase"}, QStringList{"info"},
              QStringList{"export", "shops", "--csv", dir.filePath("shops.csv")}}) {
            SCOPED_TRACE(command.join(' ').toStdString());
            CliResult r = runCli(dir.path(), prefix + command);
            EXPECT_EQ(r.status, 1);
            EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
            EXPECT_TRUE(r.err.contains("database error: ")) << r.err.toStdString();
            EXPECT_FALSE(r.err.contains(secret)) << r.err.toStdString();
            EXPECT_FALSE(QFile::exists(dir.filePath("shops.csv")));
        }
    }
    EXPECT_EQ(readAll(dir.filePath("quelmar2.mdb")), before);
}

TEST(CliStoreChoice, TheHelpNamesTheDatabaseInUseWithoutItsPassword)
{
    QTemporaryDir dir;
    const QString data = dir.filePath("collection");
    CliResult r = runCli(data, {"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out.startsWith("usage: kestrova-cli [--data-dir DIR] [--database URL] COMMAND"))
        << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("\n  --database URL ")) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("\n  info ")) << r.out.toStdString();
    EXPECT_TRUE(r.out.endsWith("\ndatabase: " + data + "/quelmar2.mdb (SQLite file in the data folder)\n"))
        << r.out.toStdString();

    r = runCli(data,
               {"--help", "--database", "postgresql://me:pw1@db.local:5432/k?password=pw2&sslmode=require"});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.endsWith("\ndatabase: postgresql://me@db.local:5432/k?sslmode=require (--database)\n"))
        << r.out.toStdString();
    // --help alone creates nothing.
    EXPECT_FALSE(QFileInfo::exists(data));

    ASSERT_TRUE(QDir().mkpath(data));
    writeConfigUrl(data, QStringLiteral("postgresql://team:pw3@db.local/kestrova"));
    r = runCli(data, {"--help"});
    EXPECT_TRUE(
        r.out.endsWith("\ndatabase: postgresql://team@db.local/kestrova ([Database] Url in config.ini)\n"))
        << r.out.toStdString();
    writeConfigUrl(data, QStringLiteral("elsewhere"));
    r = runCli(data, {"--help"});
    EXPECT_TRUE(r.out.contains("\ndatabase: none ([Database] Url in config.ini must be"))
        << r.out.toStdString();
    EXPECT_EQ(QDir(data).entryList(QDir::Files), QStringList{"config.ini"});
}

} // namespace
