// The data layer on a database server: opening, the schema, values as the file engine gives
// them, streamed rows, and a connection that breaks and comes back.
#include "ServerDatabase.h"
#include "store/TBatchInsert.h"
#include "store/TConnection.h"
#include "store/TStatement.h"

#include <QRegularExpression>

namespace {

QVariant one(TConnection& c, const QString& sql, const QVariantList& params = {})
{
    TStatement s;
    if (!s.prepare(c, sql) || !s.bindList(params) || !s.step()) {
        ADD_FAILURE() << sql.toStdString() << ": " << s.error().toStdString();
        return QVariant();
    }
    return s.column(0);
}

TEST(ServerStore, OpensAndNamesTheServer)
{
    SERVER_DATABASE(url);
    TConnection c;
    ASSERT_TRUE(c.open(url)) << c.error().toStdString();
    EXPECT_EQ(c.engine(), TConnection::Engine::Postgres);
    EXPECT_TRUE(c.serverVersion().startsWith(QLatin1String("PostgreSQL 1")))
        << c.serverVersion().toStdString();
    EXPECT_EQ(c.databaseName(), url.section(u'/', -1));
    EXPECT_TRUE(c.mended().isEmpty()); // a new database is set up, not mended
    EXPECT_EQ(one(c, "select count(*) from pjInfo").toLongLong(), 0);
    // A second program on the same database finds the schema whole.
    TConnection again;
    ASSERT_TRUE(again.open(url)) << again.error().toStdString();
    EXPECT_TRUE(again.mended().isEmpty());
}

TEST(ServerStore, RefusalsNameTheAddressButNotThePassword)
{
    SERVER_DATABASE(url);
    const QString port = url.section(u':', -1).section(u'/', 0, 0);
    struct Case
    {
        QString url;
        QString says;
    } cases[] = {
        {url.left(url.lastIndexOf(u'/') + 1) + QStringLiteral("nosuchdb"), QStringLiteral("nosuchdb")},
        {QStringLiteral("postgresql://someone:s3cret@127.0.0.1:1/kestrova"), QStringLiteral("127.0.0.1")},
    };
    for (const Case& k : cases) {
        TConnection c;
        EXPECT_FALSE(c.open(k.url));
        EXPECT_FALSE(c.isOpen());
        EXPECT_TRUE(c.error().contains(k.says)) << c.error().toStdString();
        EXPECT_FALSE(c.error().contains(QLatin1String("s3cret"))) << c.error().toStdString();
        EXPECT_TRUE(TConnection::isStorageFault(c.engineCode()));
    }
}

TEST(ServerStore, ValuesReadAsTheFileEngineGivesThem)
{
    SERVER_DATABASE(url);
    TConnection c;
    ASSERT_TRUE(c.open(url)) << c.error().toStdString();
    TStatement insert;
    ASSERT_TRUE(insert.prepare(c, "insert into pjinfo(dian_id,pj,buyerorSaler,pjsj,jg,pjinfo) "
                                  "values(:dianId,:pj,:buyerorSaler,:pjsj,:jg,:pjinfo)"))
        << insert.error().toStdString();
    QHash<QString, QVariant> p{{"dianid", "7"},          {"pj", QStringLiteral("好评")},
                               {"buyerorsaler", "True"}, {"pjsj", "2026.3.1 8:05"},
                               {"jg", "12.5"},           {"pjinfo", QStringLiteral("a\u0000b")}};
    ASSERT_TRUE(insert.bind(p)) << insert.error().toStdString();
    ASSERT_EQ(insert.execute(), 1) << insert.error().toStdString();
    EXPECT_EQ(one(c, "select last_insert_rowid()").toLongLong(), 1);

    TStatement read;
    ASSERT_TRUE(read.prepare(c, "select dian_id, pj, buyerOrSaler, pjsj, jg, pjInfo, count(*), "
                                "sum(jg) as total, itemId from pjinfo group by dian_id, pj, buyerOrSaler, "
                                "pjsj, jg, pjInfo, itemId"));
    ASSERT_TRUE(read.step()) << read.error().toStdString();
    EXPECT_EQ(read.columnNames(), (QStringList{"dian_id", "pj", "buyerOrSaler", "pjsj", "jg", "pjInfo",
                                               "count(*)", "total", "itemId"}));
    EXPECT_EQ(read.column(0), QVariant(qlonglong(7)));
    EXPECT_EQ(read.column(1), QVariant(QStringLiteral("好评")));
    EXPECT_EQ(read.column(2), QVariant(qlonglong(1)));
    EXPECT_EQ(read.column(3), QVariant(QStringLiteral("2026-03-01 08:05:00")));
    EXPECT_EQ(read.column(4), QVariant(12.5));
    // The server's texts cannot hold NUL; it arrives as the replacement character.
    EXPECT_EQ(read.column(5), QVariant(QStringLiteral("a\uFFFDb")));
    EXPECT_EQ(read.column(6), QVariant(qlonglong(1)));
    EXPECT_EQ(read.column(7), QVariant(12.5));
    EXPECT_FALSE(read.column(8).isValid());
    EXPECT_FALSE(read.step());

    // A text that is no date is an error of that statement; the connection goes on.
    p["pjsj"] = "yesterday-ish";
    EXPECT_FALSE(insert.bind(p) && insert.execute() == 1);
    EXPECT_FALSE(TConnection::isStorageFault(insert.errorCode()));
    EXPECT_EQ(one(c, "select count(*) from pjinfo where buyerOrSaler=true").toLongLong(), 1);
}

TEST(ServerStore, OneStatementAtATimeAndEmptyOnesRefused)
{
    SERVER_DATABASE(url);
    TConnection c;
    ASSERT_TRUE(c.open(url)) << c.error().toStdString();
    TStatement s;
    EXPECT_FALSE(s.prepare(c, "select 1; select 2"));
    EXPECT_EQ(s.error(), QStringLiteral("Only one statement can be run at a time."));
    EXPECT_FALSE(s.prepare(c, "  ; "));
    EXPECT_EQ(s.error(), QStringLiteral("The statement is empty."));
    EXPECT_FALSE(s.prepare(c, "select nosuchcolumn from pjinfo"));
    EXPECT_FALSE(s.error().isEmpty());
    // A repeated parameter is one value.
    ASSERT_TRUE(s.prepare(c, "select 0 + :a + :A + :b"));
    ASSERT_TRUE(s.bind({{"a", 2}, {"b", 3}}));
    ASSERT_TRUE(s.step()) << s.error().toStdString();
    EXPECT_EQ(s.column(0).toLongLong(), 7);
}

TEST(ServerStore, StreamedRowsComeBeforeTheQueryEndsAndStopOnReset)
{
    SERVER_DATABASE(url);
    TConnection c;
    ASSERT_TRUE(c.open(url)) << c.error().toStdString();
    TStatement endless;
    endless.setStreaming(true);
    ASSERT_TRUE(endless.prepare(c, "with recursive n(i) as (select 1 union all select i + 1 from n) "
                                   "select i from n"));
    for (int i = 1; i <= 2000; ++i) {
        ASSERT_TRUE(endless.step()) << endless.error().toStdString();
        ASSERT_EQ(endless.column(0).toLongLong(), i);
    }
    ASSERT_TRUE(endless.reset());
    // The connection serves the next statement.
    EXPECT_EQ(one(c, "select 41 + 1").toLongLong(), 42);
}

TEST(ServerStore, BrokenConnectionFailsOnceThenReconnects)
{
    SERVER_DATABASE(url);
    TConnection c;
    ASSERT_TRUE(c.open(url)) << c.error().toStdString();
    TStatement s;
    ASSERT_TRUE(s.prepare(c, "select count(*) from dianBase"));
    ASSERT_TRUE(s.step());
    const int before = c.generation();
    // The server ends this program's session, as a restart or a network cut does.
    QString out;
    ASSERT_EQ(sharedServer().psql(QStringLiteral("select pg_terminate_backend(pid) from pg_stat_activity "
                                                 "where datname = '%1' and pid <> pg_backend_pid()")
                                      .arg(c.databaseName()),
                                  &out),
              0)
        << out.toStdString();
    ASSERT_TRUE(s.reset());
    EXPECT_FALSE(s.step());
    EXPECT_FALSE(s.error().isEmpty());
    EXPECT_TRUE(TConnection::isStorageFault(s.errorCode())) << s.errorCode();
    // The next action connects again, and the statement prepares itself anew.
    ASSERT_TRUE(s.reset());
    ASSERT_TRUE(s.step()) << s.error().toStdString();
    EXPECT_EQ(s.column(0).toLongLong(), 0);
    EXPECT_NE(c.generation(), before);
}

} // namespace

namespace {

TEST(ServerStore, BatchedRowsSkipOnlyTheRowsTheServerRefuses)
{
    SERVER_DATABASE(url);
    TConnection c;
    ASSERT_TRUE(c.open(url)) << c.error().toStdString();
    ASSERT_TRUE(c.exec("create table checked (n bigint, v text check (v <> 'bad'))"));
    ASSERT_TRUE(c.beginTransaction());
    TBatchInsert batch(c, "checked", {"n", "v"});
    QString error;
    for (int i = 0; i < 450; ++i)
        ASSERT_TRUE(batch.add({i, i == 301 ? "bad" : "ok"}, &error)) << error.toStdString();
    ASSERT_TRUE(batch.flush()) << batch.error().toStdString();
    EXPECT_EQ(batch.stored(), 449);
    EXPECT_EQ(batch.failed(), 1);
    // The transaction was not aborted by the refused row.
    ASSERT_TRUE(c.commit()) << c.error().toStdString();
    EXPECT_EQ(one(c, "select count(*) from checked").toLongLong(), 449);
    EXPECT_EQ(one(c, "select count(*) from checked where n = 301").toLongLong(), 0);

    // A value that does not convert for its column is refused before it is sent.
    TBatchInsert ratings(c, "pjinfo", {"dian_id", "pjsj"});
    EXPECT_FALSE(ratings.add({1, "not a time"}, &error));
    EXPECT_FALSE(ratings.broken());
    EXPECT_TRUE(ratings.add({1, "2026-05-04 03:02:01"}, &error));
    ASSERT_TRUE(ratings.flush());
    EXPECT_EQ(ratings.stored(), 1);
    EXPECT_EQ(ratings.failed(), 1);
    EXPECT_EQ(one(c, "select pjsj from pjinfo").toString(), QStringLiteral("2026-05-04 03:02:01"));
}

} // namespace
