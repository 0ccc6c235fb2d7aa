// Which database the program opens, and how a server address is shown.
#include "store/DatabaseChoice.h"
#include "store/TConnection.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using databasechoice::choose;
using databasechoice::Origin;
using databasechoice::shown;

const QString kFile = QStringLiteral("/data/quelmar2.mdb");

TEST(DatabaseChoice, TheCommandLineWinsOverTheConfigurationWhichWinsOverTheFile)
{
    auto c = choose(QString(), QString(), kFile);
    EXPECT_EQ(c.target, kFile);
    EXPECT_EQ(c.origin, Origin::File);
    EXPECT_TRUE(c.error.isEmpty());

    c = choose(QString(), QStringLiteral(" postgresql://team@db.local/kestrova "), kFile);
    EXPECT_EQ(c.target, "postgresql://team@db.local/kestrova");
    EXPECT_EQ(c.origin, Origin::Config);

    c = choose(QStringLiteral("postgres://me@127.0.0.1:5433/mine"),
               QStringLiteral("postgresql://team@db.local/k"), kFile);
    EXPECT_EQ(c.target, "postgres://me@127.0.0.1:5433/mine");
    EXPECT_EQ(c.origin, Origin::CommandLine);

    // Blanks alone are no address.
    c = choose(QStringLiteral("  "), QStringLiteral("\t"), kFile);
    EXPECT_EQ(c.target, kFile);
    EXPECT_EQ(c.origin, Origin::File);

    // The scheme's letter case does not matter to libpq either.
    c = choose(QStringLiteral("PostgreSQL://me@host/db"), QString(), kFile);
    EXPECT_EQ(c.target, "PostgreSQL://me@host/db");
}

TEST(DatabaseChoice, AnAddressThatIsNoConnectionUriIsRefusedAndTheFileIsNotUsedInstead)
{
    for (const QString& bad :
         {QStringLiteral("host=db.local dbname=kestrova"), QStringLiteral("mysql://db/k"),
          QStringLiteral("/home/me/other.mdb"), QStringLiteral("postgresql:/db")}) {
        SCOPED_TRACE(bad.toStdString());
        auto c = choose(bad, QString(), kFile);
        EXPECT_TRUE(c.target.isEmpty());
        EXPECT_EQ(c.origin, Origin::CommandLine);
        EXPECT_TRUE(c.error.startsWith("--database must be a PostgreSQL connection URI"))
            << c.error.toStdString();
        EXPECT_TRUE(c.error.contains(bad)) << c.error.toStdString();

        c = choose(QString(), bad, kFile);
        EXPECT_TRUE(c.target.isEmpty());
        EXPECT_EQ(c.origin, Origin::Config);
        EXPECT_TRUE(c.error.startsWith("[Database] Url in config.ini must be")) << c.error.toStdString();
    }
    // A good address on the command line is used even when the configuration's is bad.
    auto c = choose(QStringLiteral("postgresql://me@host/db"), QStringLiteral("nonsense"), kFile);
    EXPECT_EQ(c.target, "postgresql://me@host/db");
    EXPECT_TRUE(c.error.isEmpty());
}

TEST(DatabaseChoice, AShownAddressKeepsEverythingButThePassword)
{
    EXPECT_EQ(shown("postgresql://team:s3cret@db.local:5432/kestrova"),
              "postgresql://team@db.local:5432/kestrova");
    // A password holding "@" or ":" goes whole.
    EXPECT_EQ(shown("postgresql://team:p@ss:w@db.local/kestrova"), "postgresql://team@db.local/kestrova");
    EXPECT_EQ(shown("postgresql://team@db.local/kestrova?password=s3cret&sslmode=require"),
              "postgresql://team@db.local/kestrova?sslmode=require");
    EXPECT_EQ(shown("postgres://db.local/k?sslmode=require&password=x&connect_timeout=5"),
              "postgres://db.local/k?sslmode=require&connect_timeout=5");
    EXPECT_EQ(shown("postgresql://db.local?password=x"), "postgresql://db.local");
    // A ":" after the host is its port, not a password.
    EXPECT_EQ(shown("postgresql://db.local:5432/kestrova"), "postgresql://db.local:5432/kestrova");
    EXPECT_EQ(shown("postgresql://a@h1:5432,h2:5433/k"), "postgresql://a@h1:5432,h2:5433/k");
    // A "password" that is part of the path or another key's value stays.
    EXPECT_EQ(shown("postgresql://h/password?application_name=password"),
              "postgresql://h/password?application_name=password");
    EXPECT_EQ(shown("/data/quelmar2.mdb"), "/data/quelmar2.mdb");
}

TEST(DatabaseChoice, ARefusedAddressIsShownWithoutItsPasswordToo)
{
    using databasechoice::shownRefused;
    EXPECT_EQ(shownRefused("host=db.lan password=s3cret dbname=team"), "host=db.lan dbname=team");
    EXPECT_EQ(shownRefused("host=db.lan PASSWORD = s3cret"), "host=db.lan");
    EXPECT_EQ(shownRefused("password='s3 cr\\'et' host=db.lan"), "host=db.lan");
    EXPECT_EQ(shownRefused("db.lan/team?sslmode=require&password=s3cret"), "db.lan/team?sslmode=require&");
    // A key that only ends in "password" is another key.
    EXPECT_EQ(shownRefused("host=db.lan oldpassword=x"), "host=db.lan oldpassword=x");
    EXPECT_EQ(shownRefused("db.lan:5432"), "db.lan:5432");

    for (auto origin : {databasechoice::Origin::CommandLine, databasechoice::Origin::Config}) {
        const QString refusal = databasechoice::choose(origin == databasechoice::Origin::CommandLine
                                                           ? "host=db.lan password=s3cret"
                                                           : "",
                                                       "host=db.lan password=s3cret", kFile)
                                    .error;
        EXPECT_TRUE(refusal.contains("\"host=db.lan\"")) << refusal.toStdString();
        EXPECT_FALSE(refusal.contains("s3cret")) << refusal.toStdString();
    }
}

TEST(DatabaseChoice, TheDescriptionNamesEngineVersionAndFileOfAnOpenConnection)
{
    TConnection connection;
    EXPECT_TRUE(databasechoice::describe(connection).isEmpty());
    QTemporaryDir dir;
    const QString path = dir.filePath("quelmar2.mdb");
    ASSERT_TRUE(connection.open(path)) << connection.error().toStdString();
    const QString text = databasechoice::describe(connection);
    EXPECT_TRUE(text.startsWith("SQLite 3.")) << text.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral(" · ") + path)) << text.toStdString();
    connection.close();
    EXPECT_TRUE(databasechoice::describe(connection).isEmpty());
}

} // namespace
