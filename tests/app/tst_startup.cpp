// Start-up against bad files, and the help, about and options commands.
#include "TestPrompt.h"
#include "TestWindow.h"

#include "extract/LoopbackPort.h"
#include "settings/Settings.h"
#include "store/TDM.h"

#include <QAction>
#include <QDir>
#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QTextBrowser>
#include <QToolButton>

namespace {
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
} // namespace

class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    // An empty folder name would quietly use the folder beside the program.
    void anEmptyDataFolderNameIsRefused()
    {
        QProcess program;
        program.start(QStringLiteral(KESTROVA_BIN_DIR "/kestrova"),
                      {QStringLiteral("--data-dir"), QString()});
        QVERIFY(program.waitForFinished(30000));
        QCOMPARE(program.exitCode(), 2);
        QVERIFY(program.readAllStandardError().contains("kestrova: --data-dir needs a folder name"));
    }
    void aBadConfigurationEndsStartUpWithTheMessage_data()
    {
        QTest::addColumn<QByteArray>("config");
        QTest::newRow("port") << QByteArray("[Net]\r\nAgentType=0\r\nPort=x\r\n");
        QTest::newRow("agent type") << QByteArray("[Net]\r\nAgentType=http\r\nPort=0\r\n");
    }
    void aBadConfigurationEndsStartUpWithTheMessage()
    {
        QFETCH(QByteArray, config);
        TestPrompt prompt;
        TestWindow w;
        const QString path = w.dataFile(QStringLiteral("config.ini"));
        writeFile(path, config);

        QVERIFY(!w.start());

        QCOMPARE(prompt.errors, QStringList{QString::fromUtf16(settings::kFatalMessage)});
        QVERIFY(!w.main->isVisible());
        // The user's file is left as it was, for them to mend.
        QCOMPARE(readFile(path), config);
        // A window that never started writes nothing when it goes.
        w.main->close();
        QCOMPARE(readFile(path), config);
    }

    void aDataFolderThatCannotBeCreatedIsNamedAndEndsStartUp()
    {
        TestPrompt prompt;
        TestWindow w;
        // A file stands where the folder would go, which stops even root.
        writeFile(w.dataFile(QStringLiteral("file")), "not a folder");
        const QString folder = w.dataFile(QStringLiteral("file/kestrova"));
        Paths::setDataDir(folder);

        QVERIFY(!w.start());

        QCOMPARE(prompt.errors.size(), 1);
        QVERIFY2(prompt.errors[0].contains(QStringLiteral("cannot create the data folder ") + folder),
                 qPrintable(prompt.errors[0]));
        QVERIFY(!w.main->isVisible());
    }

    void aDamagedDatabaseIsReportedAndTheProgramGoesOn()
    {
        TestPrompt prompt;
        TestWindow w;
        const QString database = w.dataFile(QStringLiteral("quelmar2.mdb"));
        const QByteArray junk = QByteArray("this is no database\n").repeated(400);
        writeFile(database, junk);

        QVERIFY(w.start());

        QCOMPARE(prompt.errors.size(), 1);
        QVERIFY2(prompt.errors[0].contains(QStringLiteral("not a database")), qPrintable(prompt.errors[0]));
        QCOMPARE(readFile(database), junk);
        w.find<QAction>("miBrowser")->trigger();
        QCOMPARE(w.main->windowTitle(), QStringLiteral("Kestrova--掌柜资料"));
    }

    void aDatabaseAddressThatIsNoConnectionUriIsRefused()
    {
        QProcess program;
        program.start(QStringLiteral(KESTROVA_BIN_DIR "/kestrova"),
                      {QStringLiteral("--database"), QStringLiteral("db.local:5432")});
        QVERIFY(program.waitForFinished(30000));
        QCOMPARE(program.exitCode(), 2);
        const QByteArray err = program.readAllStandardError();
        QVERIFY2(err.contains("kestrova: --database must be a PostgreSQL connection URI"), err.constData());
    }

    void theStatusBarNamesTheDatabaseFileInUse()
    {
        TestPrompt prompt;
        TestWindow w;
        QVERIFY(w.start());
        QVERIFY(prompt.errors.isEmpty());
        const QString text = w.find<QLabel>("storeInfo")->text();
        QVERIFY2(text.startsWith(QStringLiteral("数据库：SQLite 3.")), qPrintable(text));
        QVERIFY2(text.endsWith(QStringLiteral(" · ") + w.dataFile(QStringLiteral("quelmar2.mdb"))),
                 qPrintable(text));
    }

    // A server asked for that cannot be used is reported; the program goes on as with a file
    // that cannot be opened, and the file is not opened (nor made) instead.
    void aServerThatCannotBeUsedIsReportedAndTheFileIsNotUsedInstead_data()
    {
        QTest::addColumn<QString>("configUrl");
        QTest::addColumn<QString>("commandLineUrl");
        QTest::addColumn<QString>("errorStart");
        const QString refusing =
            QStringLiteral("postgresql://team:s3cretPw@127.0.0.1:%1/kestrova").arg(freeLoopbackPort());
        QTest::newRow("config.ini, no URI") << QStringLiteral("db.local") << QString()
                                            << QStringLiteral("[Database] Url in config.ini must be");
        QTest::newRow("config.ini, refused") << refusing << QString() << QStringLiteral("database error: ");
        QTest::newRow("--database, refused") << QString() << refusing << QStringLiteral("database error: ");
        QTest::newRow("--database over a bad config.ini")
            << QStringLiteral("db.local") << refusing << QStringLiteral("database error: ");
    }
    void aServerThatCannotBeUsedIsReportedAndTheFileIsNotUsedInstead()
    {
        QFETCH(QString, configUrl);
        QFETCH(QString, commandLineUrl);
        QFETCH(QString, errorStart);
        TestPrompt prompt;
        TestWindow w;
        if (!configUrl.isEmpty())
            writeFile(w.dataFile(QStringLiteral("config.ini")),
                      "[Database]\r\nUrl=" + configUrl.toUtf8() + "\r\n");
        w.main = std::make_unique<TfrmMain>();
        w.main->setDatabaseUrl(commandLineUrl);
        QVERIFY(w.main->FormCreate());
        w.main->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.main.get()));

        QCOMPARE(prompt.errors.size(), 1);
        QVERIFY2(prompt.errors[0].startsWith(errorStart), qPrintable(prompt.errors[0]));
        QVERIFY2(!prompt.errors[0].contains(QStringLiteral("s3cretPw")), qPrintable(prompt.errors[0]));
        QVERIFY(!w.main->dm().adoCn.isOpen());
        QVERIFY(!QFile::exists(w.dataFile(QStringLiteral("quelmar2.mdb"))));
        const QString store = w.find<QLabel>("storeInfo")->text();
        QVERIFY2(store.startsWith(QStringLiteral("数据库未打开")), qPrintable(store));
        QVERIFY2(!store.contains(QStringLiteral("s3cretPw")), qPrintable(store));
        // The views that need data stay disabled; the browser opens and shows nothing.
        QVERIFY(!w.main->commandsAvailable());
        w.find<QAction>("miBrowser")->trigger();
        QCOMPARE(w.main->windowTitle(), QStringLiteral("Kestrova--掌柜资料"));
        QVERIFY(!w.main->commandsAvailable());
        QVERIFY(!QFile::exists(w.dataFile(QStringLiteral("quelmar2.mdb"))));
    }

    void helpOpensTheStartTopicAndNamedTopicsInOneWindow()
    {
        TestPrompt prompt;
        TestWindow w;
        QVERIFY(w.start());
        QTest::mouseClick(w.find<QToolButton>("tbHelp"), Qt::LeftButton);
        auto* help = w.main->findChild<QWidget*>(QStringLiteral("helpWindow"));
        QVERIFY(help && help->isVisible());
        auto* view = help->findChild<QTextBrowser*>(QStringLiteral("helpView"));
        QCOMPARE(view->source().fileName(), QStringLiteral("index.htm"));

        for (const char* topic : {"::quick.htm", "::userview.htm", "::i3aeoeioe.htm", "quick.htm"}) {
            w.main->openHelp(QLatin1String(topic));
            QCOMPARE(view->source().fileName(), QString::fromLatin1(topic).remove(QStringLiteral("::")));
            QVERIFY(help->windowTitle().startsWith(QStringLiteral("Kestrova 帮助 - ")));
        }
        // One help window serves every topic (the navigation page has a page view of its own).
        QCOMPARE(w.main->findChildren<QWidget*>(QStringLiteral("helpWindow")).size(), 1);
        QCOMPARE(help->findChildren<QTextBrowser*>().size(), 1);

        // A topic name never reaches outside the help folder.
        for (const char* topic : {"::../data/config.ini", "../../etc/passwd", "::nothere.htm"}) {
            w.main->openHelp(QLatin1String(topic));
            QVERIFY2(view->toPlainText().contains(QStringLiteral("找不到帮助主题")), topic);
        }
    }

    void everyLinkBetweenHelpTopicsLeadsToATopic()
    {
        const QDir help(Paths::helpDir());
        const QStringList topics = help.entryList({QStringLiteral("*.htm")});
        QVERIFY(topics.contains(QStringLiteral("index.htm")));
        static const QRegularExpression href(QStringLiteral("href=\"([^\"]+)\""));
        for (const QString& topic : topics) {
            const QString html = QString::fromUtf8(readFile(help.filePath(topic)));
            QVERIFY2(html.contains(QStringLiteral("charset=utf-8")), qPrintable(topic));
            for (const QRegularExpressionMatch& m : href.globalMatch(html)) {
                const QString target = m.captured(1).section(u'#', 0, 0);
                if (!target.startsWith(QLatin1String("http")))
                    QVERIFY2(topics.contains(target), qPrintable(topic + QStringLiteral(" -> ") + target));
            }
        }
    }

    void aboutAndOptionsAreModalDialogsThatClose()
    {
        TestPrompt prompt;
        TestWindow w;
        QVERIFY(w.start());
        prompt.presses = QStringList{QStringLiteral("btnClose"), QStringLiteral("btnClose")};
        QTest::mouseClick(w.find<QToolButton>("tbAbout"), Qt::LeftButton);
        QTest::mouseClick(w.find<QToolButton>("tbOptions"), Qt::LeftButton);

        QCOMPARE(prompt.dialogs,
                 (QStringList{QStringLiteral("frmAbout|关于 Kestrova"), QStringLiteral("frmConfig|选项")}));
        QCOMPARE(prompt.dialogsLeftOpen, 0);
        QVERIFY(prompt.dialogTexts[0].contains(QStringLiteral(KESTROVA_VERSION)));
        // The about box names the data folder in use.
        QVERIFY2(prompt.dialogTexts[0].contains(QDir::toNativeSeparators(w.dataDir.path())),
                 qPrintable(prompt.dialogTexts[0]));
        // Each use makes a new dialog and frees it afterwards.
        QCOMPARE(w.main->findChildren<QDialog*>().size(), 0);
    }
};

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
