// The options dialog: fields, every way "应用" refuses or stores, and the connection test
// against the demo marketplace, directly and through a real proxy.
#include "FakeViewContext.h"
#include "TestPrompt.h"

#include "app/TfrmConfig.h"
#include "extract/LoopbackPort.h"
#include "extract/MarketProcess.h"
#include "extract/TThreadHttp.h"
#include "extract/TinyProxy.h"
#include "settings/IniFile.h"
#include "store/DatabaseChoice.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>

namespace {

struct Fields
{
    int type;
    QString server, port, user, password, domain;
};

class Dialog
{
public:
    explicit Dialog(FakeViewContext& context) : dialog(context, &context.parent) { dialog.show(); }

    template <typename T> T* find(const char* name) { return dialog.findChild<T*>(QLatin1String(name)); }
    QLineEdit* field(const char* name) { return find<QLineEdit>(name); }
    void click(const char* name) { QTest::mouseClick(find<QPushButton>(name), Qt::LeftButton); }
    void fill(const Fields& f)
    {
        find<QComboBox>("netType")->setCurrentIndex(f.type);
        field("server")->setText(f.server);
        field("port")->setText(f.port);
        field("user")->setText(f.user);
        field("password")->setText(f.password);
        field("domain")->setText(f.domain);
    }
    QString state() { return find<QLabel>("testState")->text(); }
    bool testing()
    {
        return !find<QWidget>("agentP")->isEnabled() && !find<QWidget>("btnPanel")->isEnabled() &&
               find<QProgressBar>("testGauge1")->isVisible() && find<QPushButton>("btnStopTest")->isVisible();
    }
    bool idle()
    {
        return find<QWidget>("agentP")->isEnabled() && find<QWidget>("btnPanel")->isEnabled() &&
               find<QProgressBar>("testGauge1")->isHidden() && find<QPushButton>("btnStopTest")->isHidden();
    }

    TfrmConfig dialog;
};

QString netValue(const char* key)
{
    IniFile ini(Paths::configFile());
    return ini.load() ? ini.value(QStringLiteral("Net"), QLatin1String(key)) : QStringLiteral("<unreadable>");
}

QString databaseUrlValue()
{
    IniFile ini(Paths::configFile());
    return ini.load() ? ini.value(QStringLiteral("Database"), QStringLiteral("Url"))
                      : QStringLiteral("<unreadable>");
}

QStringList storedNet()
{
    QStringList values;
    for (const char* key : {"AgentType", "Server", "Port", "User", "Password", "Domain"})
        values << netValue(key);
    return values;
}

QStringList agentValues(const THttpAgent& a)
{
    return {QString::number(a.AgentType), a.Server, QString::number(a.Port), a.User, a.Password, a.Domain};
}

void pointTestAt(FakeViewContext& context, const QString& url)
{
    MarketSettings market = context.settings.Market();
    market.TestUrl = url;
    context.settings.SetMarket(market);
}

// Counts the dialog's reports of a failed test download (the program shows its notice there).
struct FailureCount
{
    int failures = 0;
    void watch(TfrmConfig& dialog)
    {
        QObject::connect(&dialog, &TfrmConfig::testDownloadFailed, [this] { ++failures; });
    }
};

} // namespace

class TestOptionsDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { REQUIRE_TEST_STORE(); }
    void cleanupTestCase() { teststore::stopServer(); }

    void showsTheCurrentSettingsAndApplyWaitsForAChange()
    {
        TestPrompt prompt;
        FakeViewContext context;
        auto agent = std::make_shared<THttpAgent>();
        *agent = THttpAgent{1,
                            QStringLiteral("gate.lan"),
                            3128,
                            QStringLiteral("ming"),
                            QStringLiteral("s3cret"),
                            QStringLiteral("OFFICE")};
        context.settings.SetAgent(agent);
        Dialog d(context);

        QCOMPARE(d.dialog.windowTitle(), QStringLiteral("选项"));
        QCOMPARE(d.find<QTabWidget>("pages")->tabText(0), QStringLiteral("代理设置"));
        QCOMPARE(d.find<QComboBox>("netType")->currentText(), QStringLiteral("使用HTTP代理"));
        QCOMPARE(d.find<QComboBox>("netType")->itemText(0), QStringLiteral("不使用网络代理"));
        QCOMPARE(d.field("server")->text(), QStringLiteral("gate.lan"));
        QCOMPARE(d.field("port")->text(), QStringLiteral("3128"));
        QCOMPARE(d.field("user")->text(), QStringLiteral("ming"));
        QCOMPARE(d.field("password")->text(), QStringLiteral("s3cret"));
        QCOMPARE(d.field("password")->echoMode(), QLineEdit::Password);
        QCOMPARE(d.field("domain")->text(), QStringLiteral("OFFICE"));
        QVERIFY(d.idle());
        QVERIFY(d.find<QLabel>("testState")->isHidden());

        QVERIFY(!d.find<QPushButton>("btnApply")->isEnabled());
        d.field("domain")->setText(QStringLiteral("HOME"));
        QVERIFY(d.find<QPushButton>("btnApply")->isEnabled());
    }

    void apply_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("message"); // empty: stored
        QTest::addColumn<QString>("focus");
        const QString noServer = QString::fromUtf16(TfrmConfig::kNoServer);
        const QString badPort = QString::fromUtf16(TfrmConfig::kBadPort);
        const QString badServer = QString::fromUtf16(TfrmConfig::kBadServer);
        QTest::newRow("proxy, empty server") << 1 << "  "
                                             << "8080"
                                             << "pw" << noServer << "server";
        QTest::newRow("proxy, abc port") << 1 << "gate.lan"
                                         << "abc"
                                         << "pw" << badPort << "port";
        QTest::newRow("proxy, port 0") << 1 << "gate.lan"
                                       << "0"
                                       << "pw" << badPort << "port";
        QTest::newRow("proxy, port 65536") << 1 << "gate.lan"
                                           << "65536"
                                           << "pw" << badPort << "port";
        QTest::newRow("proxy, scheme") << 1 << "http://gate.lan"
                                       << "8080"
                                       << "pw" << badServer << "server";
        QTest::newRow("proxy, blank inside") << 1 << "gate lan"
                                             << "8080"
                                             << "pw" << badServer << "server";
        QTest::newRow("proxy, host:port") << 1 << "gate.lan:8080"
                                          << "8080"
                                          << "pw" << badServer << "server";
        // Any GBK text, as the downloads send it; blanks around it go, now as at the next start.
        QTest::newRow("proxy, chinese password") << 1 << "gate.lan"
                                                 << "8080"
                                                 << "密码"
                                                 << ""
                                                 << "";
        QTest::newRow("proxy, blank-edged password") << 1 << "gate.lan"
                                                     << "8080"
                                                     << " p w  "
                                                     << ""
                                                     << "";
        QTest::newRow("proxy, stored") << 1 << " gate.lan "
                                       << "65535"
                                       << "p:w-1"
                                       << ""
                                       << "";
        QTest::newRow("proxy, ipv6") << 1 << "[::1]"
                                     << "1"
                                     << ""
                                     << ""
                                     << "";
        QTest::newRow("no proxy, stored as typed") << 0 << "any thing"
                                                   << "99999"
                                                   << "密码"
                                                   << ""
                                                   << "";
    }

    void apply()
    {
        QFETCH(int, type);
        QFETCH(QString, server);
        QFETCH(QString, port);
        QFETCH(QString, password);
        QFETCH(QString, message);
        QFETCH(QString, focus);
        TestPrompt prompt;
        FakeViewContext context;
        const QStringList defaults = storedNet();
        const auto before = context.settings.Agent();
        Dialog d(context);
        d.fill({type, server, port, QStringLiteral("ming"), password, QStringLiteral("OFFICE")});

        d.click("btnApply");

        if (!message.isEmpty()) {
            QCOMPARE(prompt.informations, QStringList{message});
            QCOMPARE(d.dialog.focusWidget()->objectName(), focus);
            QCOMPARE(storedNet(), defaults);
            QCOMPARE(context.settings.Agent(), before);
            QVERIFY(d.find<QPushButton>("btnApply")->isEnabled());
            return;
        }
        QVERIFY(prompt.informations.isEmpty());
        QVERIFY(prompt.errors.isEmpty());
        const QStringList expected{QString::number(type),  server.trimmed(),   port,
                                   QStringLiteral("ming"), password.trimmed(), QStringLiteral("OFFICE")};
        QCOMPARE(storedNet(), expected);
        QCOMPARE(agentValues(*context.settings.Agent()), expected);
        QVERIFY(!d.find<QPushButton>("btnApply")->isEnabled());
    }

    void downloadSettings_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("message"); // empty: stored
        const QString connections = TfrmConfig::rangeMessage(QStringLiteral("同时连接数"), 1, 16);
        const QString retries = TfrmConfig::rangeMessage(QStringLiteral("失败重试次数"), 0, 10);
        const QString retryDelay = TfrmConfig::rangeMessage(QStringLiteral("重试等待毫秒"), 0, 600000);
        const QString pageDelay = TfrmConfig::rangeMessage(QStringLiteral("页面间隔毫秒"), 0, 600000);
        QTest::newRow("connections 0") << "connections"
                                       << "0" << connections;
        QTest::newRow("connections 17") << "connections"
                                        << "17" << connections;
        QTest::newRow("connections -1") << "connections"
                                        << "-1" << connections;
        QTest::newRow("connections 2.5") << "connections"
                                         << "2.5" << connections;
        QTest::newRow("connections empty") << "connections"
                                           << "" << connections;
        QTest::newRow("connections 16") << "connections"
                                        << "16"
                                        << "";
        QTest::newRow("retries 11") << "retries"
                                    << "11" << retries;
        QTest::newRow("retries 0") << "retries"
                                   << "0"
                                   << "";
        QTest::newRow("retry delay x") << "retryDelay"
                                       << "x" << retryDelay;
        QTest::newRow("retry delay 600001") << "retryDelay"
                                            << "600001" << retryDelay;
        QTest::newRow("page delay +5") << "pageDelay"
                                       << "+5" << pageDelay;
        QTest::newRow("page delay 600000") << "pageDelay"
                                           << "600000"
                                           << "";
    }

    void downloadSettings()
    {
        QFETCH(QString, field);
        QFETCH(QString, value);
        QFETCH(QString, message);
        TestPrompt prompt;
        FakeViewContext context;
        IniFile before(Paths::configFile());
        QVERIFY(before.load());
        const QString stored = before.value(QStringLiteral("Net"), field.at(0).toUpper() + field.mid(1));
        const NetSettings old = context.settings.Net();
        Dialog d(context);
        QCOMPARE(d.find<QTabWidget>("pages")->tabText(1), QStringLiteral("下载设置"));
        QCOMPARE(d.field("connections")->text(), QString::number(old.Connections));
        d.field(field.toLatin1().constData())->setText(value);
        d.click("btnApply");

        const QString key = field.at(0).toUpper() + field.mid(1);
        if (!message.isEmpty()) {
            QCOMPARE(prompt.informations, QStringList{message});
            QCOMPARE(d.dialog.focusWidget()->objectName(), field);
            QCOMPARE(netValue(key.toLatin1().constData()), stored);
            QCOMPARE(context.settings.Net().Connections, old.Connections);
            QCOMPARE(context.settings.Net().Retries, old.Retries);
            QCOMPARE(context.settings.Net().RetryDelay, old.RetryDelay);
            QCOMPARE(context.settings.Net().PageDelay, old.PageDelay);
            return;
        }
        QVERIFY(prompt.informations.isEmpty());
        QCOMPARE(netValue(key.toLatin1().constData()), value);
        const NetSettings& now = context.settings.Net();
        const int inForce = field == "connections"  ? now.Connections
                            : field == "retries"    ? now.Retries
                            : field == "retryDelay" ? now.RetryDelay
                                                    : now.PageDelay;
        QCOMPARE(QString::number(inForce), value);
    }

    void abcAsPortWithoutProxyBecomesZeroAndTheNextClickStores()
    {
        TestPrompt prompt;
        FakeViewContext context;
        const auto before = context.settings.Agent();
        Dialog d(context);
        d.fill({0, QString(), QStringLiteral("abc"), QString(), QString(), QStringLiteral("HOME")});
        d.click("btnApply");
        QCOMPARE(d.field("port")->text(), QStringLiteral("0"));
        QVERIFY(prompt.informations.isEmpty());
        QCOMPARE(netValue("Domain"), QString());
        QCOMPARE(context.settings.Agent(), before);

        d.click("btnApply");
        QCOMPARE(netValue("Domain"), QStringLiteral("HOME"));
        QCOMPARE(context.settings.Agent()->Domain, QStringLiteral("HOME"));
        QVERIFY(prompt.informations.isEmpty());
    }

    void okAfterARefusedApplyStillClosesAndCancelStoresNothing()
    {
        TestPrompt prompt;
        FakeViewContext context;
        const QStringList defaults = storedNet();
        {
            Dialog d(context);
            d.fill({1, QString(), QStringLiteral("8080"), QString(), QString(), QString()});
            d.click("btnApply");
            d.click("btnOk");
            QCOMPARE(prompt.informations, QStringList(2, QString::fromUtf16(TfrmConfig::kNoServer)));
            QVERIFY(!d.dialog.isVisible());
            QCOMPARE(storedNet(), defaults);
        }
        {
            Dialog d(context);
            d.fill({1, QStringLiteral("gate.lan"), QStringLiteral("8080"), QString(), QString(), QString()});
            d.click("btnCancel");
            QVERIFY(!d.dialog.isVisible());
            QCOMPARE(storedNet(), defaults);
            QCOMPARE(context.settings.Agent()->AgentType, 0);
        }
        {
            Dialog d(context);
            d.fill({1, QStringLiteral("gate.lan"), QStringLiteral("8080"), QString(), QString(), QString()});
            d.click("btnOk");
            QVERIFY(!d.dialog.isVisible());
            QCOMPARE(netValue("Server"), QStringLiteral("gate.lan"));
            QCOMPARE(context.settings.Agent()->Port, 8080);
        }
    }

    void aFileThatCannotBeWrittenKeepsThePreviousSettings()
    {
        TestPrompt prompt;
        FakeViewContext context;
        const auto before = context.settings.Agent();
        Dialog d(context);
        d.fill({1, QStringLiteral("gate.lan"), QStringLiteral("8080"), QString(), QString(), QString()});
        // The file turns into something no program can write while the dialog is open.
        const QString path = Paths::configFile();
        QVERIFY(QFile::remove(path));
        QVERIFY(QDir().mkdir(path));
        d.click("btnApply");
        QCOMPARE(prompt.errors, QStringList{QString::fromUtf16(TfrmConfig::kSaveFailed)});
        QCOMPARE(context.settings.Agent(), before);
        QVERIFY(d.find<QPushButton>("btnApply")->isEnabled());
    }

    void theDatabasePageShowsTheConfiguredServerWithoutItsPasswordAndTheStoreInUse_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("problem");
        QTest::newRow("none") << QByteArray() << QString() << QString();
        QTest::newRow("server") << QByteArray("Url= postgresql://ming:s3cret@db.lan:5433/team ")
                                << QStringLiteral("postgresql://ming@db.lan:5433/team") << QString();
        QTest::newRow("password parameter")
            << QByteArray("Url=postgres://db.lan/team?sslmode=require&password=s3cret")
            << QStringLiteral("postgres://db.lan/team?sslmode=require") << QString();
        QTest::newRow("keywords with a password")
            << QByteArray("Url=host=db.lan password=s3cret") << QStringLiteral("host=db.lan")
            << QStringLiteral("must be a PostgreSQL connection URI");
        QTest::newRow("not a server address")
            << QByteArray("Url=db.lan:5432") << QStringLiteral("db.lan:5432")
            << QStringLiteral("must be a PostgreSQL connection URI");
    }
    void theDatabasePageShowsTheConfiguredServerWithoutItsPasswordAndTheStoreInUse()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, shown);
        QFETCH(QString, problem);
        TestPrompt prompt;
        FakeViewContext context;
        if (!line.isEmpty()) {
            QFile config(Paths::configFile());
            QVERIFY(config.open(QIODevice::Append));
            config.write("\r\n[Database]\r\n" + line + "\r\n");
        }
        Dialog d(context);
        auto* pages = d.find<QTabWidget>("pages");
        QCOMPARE(pages->tabText(2), QStringLiteral("数据库"));
        pages->setCurrentIndex(2);
        QLineEdit* url = d.field("databaseUrl");
        QVERIFY(url->isReadOnly());
        QCOMPARE(url->text(), shown);
        QCOMPARE(url->placeholderText(), QString::fromUtf16(TfrmConfig::kNoServerSet));
        auto* problemLabel = d.find<QLabel>("databaseProblem");
        QCOMPARE(problemLabel->isVisible(), !problem.isEmpty());
        QVERIFY2(problemLabel->text().contains(problem), qPrintable(problemLabel->text()));
        QCOMPARE(d.find<QLabel>("databaseNote")->text(), QString::fromUtf16(TfrmConfig::kDatabaseNote));
        // The store the program works on now: here the test's own, whatever the file asks for
        // at the next start.
        const QString inUse = d.find<QLabel>("databaseInUse")->text();
        const bool server = teststore::onServer();
        QVERIFY2(inUse.startsWith(server ? QStringLiteral("PostgreSQL ") : QStringLiteral("SQLite ")),
                 qPrintable(inUse));
        QVERIFY2(inUse.endsWith(server ? databasechoice::shown(context.dm().adoCn.path())
                                       : QDir::toNativeSeparators(Paths::databaseFile())),
                 qPrintable(inUse));
        for (QLabel* label : d.dialog.findChildren<QLabel*>())
            QVERIFY2(!label->text().contains(QStringLiteral("s3cret")), qPrintable(label->text()));

        // Storing the other pages leaves the address in the file as it was.
        const QString before = databaseUrlValue();
        d.field("retries")->setText(QStringLiteral("5"));
        QVERIFY(d.dialog.applyClick());
        QCOMPARE(netValue("Retries"), QStringLiteral("5"));
        QCOMPARE(databaseUrlValue(), before);
        QVERIFY(prompt.errors.isEmpty());
    }

    void aConnectionTestWithoutProxyReachesTheMarket()
    {
        TestPrompt prompt;
        FailureCount failures;
        MarketProcess market({QStringLiteral("--shops"), QStringLiteral("3")});
        QVERIFY(market.running());
        FakeViewContext context;
        pointTestAt(context, QString::fromStdString(market.url("/")));
        Dialog d(context);
        failures.watch(d.dialog);
        d.click("btnTest");
        QVERIFY(d.testing());
        QTRY_COMPARE_WITH_TIMEOUT(d.state(), QString::fromUtf16(TfrmConfig::kTestPassed), 20000);
        QVERIFY(d.idle());
        QVERIFY(d.find<QLabel>("testState")->isVisible());
        QCOMPARE(failures.failures, 0);
        // Nothing of the test is stored.
        QCOMPARE(netValue("AgentType"), QStringLiteral("0"));
    }

    void aConnectionTestThroughAProxyWithCredentials()
    {
        TestPrompt prompt;
        FailureCount failures;
        MarketProcess market({QStringLiteral("--shops"), QStringLiteral("3")});
        TinyProxy proxy(QStringLiteral("ming"), QStringLiteral("Tea-4-two"));
        if (!proxy.ready())
            QSKIP("tinyproxy is not available");
        FakeViewContext context;
        pointTestAt(context, QString::fromStdString(market.url("/")));
        Dialog d(context);
        failures.watch(d.dialog);
        const QString port = QString::number(proxy.port());
        d.fill({1, QStringLiteral("127.0.0.1"), port, QStringLiteral("ming"), QStringLiteral("Tea-4-two"),
                QString()});
        d.click("btnTest");
        QTRY_COMPARE_WITH_TIMEOUT(d.state(), QString::fromUtf16(TfrmConfig::kTestPassed), 20000);
        QCOMPARE(failures.failures, 0);

        // The same proxy refuses a wrong password.
        d.field("password")->setText(QStringLiteral("Tea-4-three"));
        d.click("btnTest");
        QVERIFY(d.state().isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(d.state(), QString::fromUtf16(TfrmConfig::kTestFailed), 20000);
        QCOMPARE(failures.failures, 1);
        QVERIFY(d.idle());
    }

    void aConnectionTestThatFails()
    {
        TestPrompt prompt;
        FailureCount failures;
        FakeViewContext context;
        pointTestAt(context, QStringLiteral("http://127.0.0.1:%1/").arg(freeLoopbackPort()));
        Dialog d(context);
        failures.watch(d.dialog);
        // Nobody listens on the proxy's port.
        d.fill({1, QStringLiteral("127.0.0.1"), QString::number(freeLoopbackPort()), QString(), QString(),
                QString()});
        d.click("btnTest");
        QTRY_COMPARE_WITH_TIMEOUT(d.state(), QString::fromUtf16(TfrmConfig::kTestFailed), 20000);
        QCOMPARE(failures.failures, 1);
        QVERIFY(d.idle());

        // A port that is no number fails at once, without a download.
        d.field("port")->setText(QStringLiteral("80a"));
        d.click("btnTest");
        QCOMPARE(d.state(), QString::fromUtf16(TfrmConfig::kTestFailed));
        QVERIFY(d.idle());
        QVERIFY(prompt.informations.isEmpty());
        QTest::qWait(100);
        QCOMPARE(failures.failures, 1);

        // A port or server the proxy cannot use: the test's own words, nothing about saving.
        const QStringList stored = storedNet();
        d.field("port")->setText(QStringLiteral("0"));
        d.click("btnTest");
        d.field("port")->setText(QStringLiteral("8080"));
        d.field("server")->setText(QStringLiteral("http://gate.lan"));
        d.click("btnTest");
        QCOMPARE(prompt.informations, (QStringList{QString::fromUtf16(TfrmConfig::kTestBadPort),
                                                   QString::fromUtf16(TfrmConfig::kTestBadServer)}));
        QCOMPARE(d.state(), QString::fromUtf16(TfrmConfig::kTestFailed));
        QCOMPARE(storedNet(), stored);
    }

    void stoppingASlowTestLeavesTheDialogUsableUntilTheDownloadEnds()
    {
        TestPrompt prompt;
        FailureCount failures;
        MarketProcess market({QStringLiteral("--shops"), QStringLiteral("3"), QStringLiteral("--latency"),
                              QStringLiteral("1500")});
        QVERIFY(market.running());
        FakeViewContext context;
        pointTestAt(context, QString::fromStdString(market.url("/")));
        Dialog d(context);
        failures.watch(d.dialog);
        d.click("btnTest");
        QVERIFY(d.testing());
        d.click("btnStopTest");
        QCOMPARE(d.state(), QString::fromUtf16(TfrmConfig::kTestStopped));
        QVERIFY(d.idle());
        QVERIFY(d.find<QPushButton>("btnApply")->isVisible());
        // The stopped download runs to its end, whose result then shows.
        QTRY_COMPARE_WITH_TIMEOUT(d.state(), QString::fromUtf16(TfrmConfig::kTestPassed), 20000);
        QVERIFY(d.idle());
    }
};

QTEST_MAIN(TestOptionsDialog)
#include "tst_TfrmConfig.moc"
