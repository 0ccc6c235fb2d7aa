// The navigation page: its placeholders, its link markers and a start page that is not there.
#include "FakeViewContext.h"
#include "TestPrompt.h"
#include "TestWindow.h"

#include "app/StartPage.h"
#include "app/TfrmIndex.h"
#include "settings/IniFile.h"
#include "store/DatabaseChoice.h"

#include <QAction>
#include <QDesktopServices>
#include <QDir>
#include <QScrollArea>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QToolButton>

namespace {

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

bool exec(TDM& dm, const QString& sql)
{
    dm.ADOQuery1->SetSQL(sql);
    return dm.ADOQuery1->ExecSQL() >= 0;
}

QString pageText(const TfrmIndex& page)
{
    return page.findChild<QTextBrowser*>(QStringLiteral("indexWeb"))->toPlainText();
}

// Clicks the link of the shown page whose address is href, as a user would.
bool clickLink(QTextBrowser* web, const QString& href)
{
    for (QTextBlock block = web->document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.charFormat().anchorHref() != href)
                continue;
            QTextCursor cursor(web->document());
            cursor.setPosition(fragment.position() + fragment.length() / 2);
            web->ensureCursorVisible();
            web->setTextCursor(cursor);
            web->ensureCursorVisible();
            const QPoint at = web->cursorRect(cursor).center();
            QTest::mouseClick(web->viewport(), Qt::LeftButton, {}, at);
            return true;
        }
    }
    return false;
}

// Receives what would go to the system's browser.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    UrlCatcher()
    {
        for (const char* scheme : {"http", "https", "file"})
            QDesktopServices::setUrlHandler(QLatin1String(scheme), this, "open");
    }
    ~UrlCatcher() override
    {
        for (const char* scheme : {"http", "https", "file"})
            QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
    }
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened << url; }
};

} // namespace

class TestIndexPage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { REQUIRE_TEST_STORE(); }
    void cleanupTestCase() { teststore::stopServer(); }

    void placeholdersOnAnEmptyThenAFilledDatabase()
    {
        TestPrompt prompt;
        FakeViewContext context;
        IniFile ini(Paths::configFile());
        QVERIFY(ini.load());
        ini.setValue(QStringLiteral("Login"), QStringLiteral("date"), QStringLiteral("2026-11-30 21:07:45"));
        QVERIFY(ini.save());
        TfrmIndex page(context);
        page.show();

        QString text = pageText(page);
        QVERIFY2(text.contains(QStringLiteral("共收集了0位掌柜资料,\n0条交易记录!")), qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("2026-11-30 21:07:45")));
        QVERIFY(text.contains(TfrmIndex::versionText()));

        // Two shops; three ratings of them and one of a shop that is gone, which is no record.
        TDM& dm = context.dm();
        QVERIFY(exec(dm, "insert into dianBase (id, dianzhu, webaddr) values (5, 'a', 'http://x/1')"));
        QVERIFY(exec(dm, "insert into dianBase (id, dianzhu, webaddr) values (9, 'b', 'http://x/2')"));
        for (int shop : {5, 5, 9, 77})
            QVERIFY(
                exec(dm, QStringLiteral("insert into pjInfo (dian_id, pj) values (%1, '好评')").arg(shop)));
        text = pageText(page);
        QVERIFY(text.contains(QStringLiteral("共收集了0位")));

        // Each visit reads the counts again.
        page.hide();
        page.show();
        text = pageText(page);
        QVERIFY2(text.contains(QStringLiteral("共收集了2位掌柜资料,\n3条交易记录!")), qPrintable(text));
        // The counts say which database they were read from.
        const bool server = teststore::onServer();
        QVERIFY2(text.contains(server ? QStringLiteral("3条交易记录!\n数据库：PostgreSQL ")
                                      : QStringLiteral("3条交易记录!\n数据库：SQLite 3.")),
                 qPrintable(text));
        QVERIFY2(text.contains(server ? databasechoice::shown(dm.adoCn.path())
                                      : QDir::toNativeSeparators(dm.adoCn.path())),
                 qPrintable(text));
        QVERIFY(prompt.errors.isEmpty());
        QVERIFY(!dm.ADOQuery1->Active());
    }

    void theVersionIsWrittenBackOnlyWhenItDiffers()
    {
        TestPrompt prompt;
        FakeViewContext context;
        const QString path = Paths::configFile();
        IniFile ini(path);
        QVERIFY(ini.load());
        QCOMPARE(ini.value(QStringLiteral("Base"), QStringLiteral("ver")), QStringLiteral("3.0"));

        TfrmIndex page(context);
        page.show();
        QVERIFY(ini.load());
        QCOMPARE(ini.value(QStringLiteral("Base"), QStringLiteral("ver")), TfrmIndex::versionText());
        QCOMPARE(ini.value(QStringLiteral("Base"), QStringLiteral("language")), QStringLiteral("chinese"));
        QCOMPARE(ini.value(QStringLiteral("Net"), QStringLiteral("AgentType")), QStringLiteral("0"));

        // The current version is not written again: the file stays as it is.
        const QByteArray before = readFile(path);
        const QDateTime old = QDateTime::currentDateTime().addDays(-3);
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(old, QFileDevice::FileModificationTime));
        }
        page.hide();
        page.show();
        QCOMPARE(readFile(path), before);
        QCOMPARE(QFileInfo(path).lastModified().toSecsSinceEpoch(), old.toSecsSinceEpoch());
        QVERIFY(prompt.errors.isEmpty());
    }

    void linkMarkers_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<int>("view"); // -1: none
        QTest::addColumn<QString>("topic");
        const int none = -1;
        QTest::newRow("browser") << "helpyou://viewUser_/" << int(ViewId::Browser) << "";
        QTest::newRow("search") << "helpyou://quickStart1_/" << int(ViewId::Search) << "";
        QTest::newRow("rank") << "helpyou://quickStart2_/" << int(ViewId::Rank) << "";
        QTest::newRow("trend") << "helpyou://quickStart3_/" << int(ViewId::Trend) << "";
        QTest::newRow("dist") << "helpyou://quickStart4_/" << int(ViewId::Dist) << "";
        QTest::newRow("changes") << "helpyou://changes_/" << int(ViewId::Changes) << "";
        QTest::newRow("help1") << "helpyou://help1_/" << none << "::quick.htm";
        QTest::newRow("help2") << "helpyou://help2_/" << none << "::userview.htm";
        QTest::newRow("help3") << "helpyou://help3_/" << none << "::i3aeoeioe.htm";
        QTest::newRow("inside a query")
            << "http://www.example.com/jump?to=helpyou://help1_/&x=1" << none << "::quick.htm";
        QTest::newRow("with more path")
            << "helpyou://quickStart1_/more/page.htm" << int(ViewId::Search) << "";
        // Both markers: the one earlier in the list wins, wherever it stands.
        QTest::newRow("order") << "helpyou://help3_/?then=helpyou://quickStart2_/" << int(ViewId::Rank) << "";
        QTest::newRow("unknown marker") << "helpyou://nothing_/" << none << "";
    }

    void linkMarkers()
    {
        QFETCH(QString, url);
        QFETCH(int, view);
        QFETCH(QString, topic);
        TestPrompt prompt;
        UrlCatcher browser;
        FakeViewContext context;
        context.available = true;
        TfrmIndex page(context);
        page.show();

        page.findChild<QTextBrowser*>(QStringLiteral("indexWeb"))->anchorClicked(QUrl(url));

        QCOMPARE(context.shown, view < 0 ? QList<ViewId>{} : QList<ViewId>{ViewId(view)});
        QCOMPARE(context.helpTopics, topic.isEmpty() ? QStringList{} : QStringList{topic});
        QVERIFY(browser.opened.isEmpty());
        QVERIFY(prompt.informations.isEmpty());
    }

    void ordinaryLinksOpenInTheSystemBrowser()
    {
        TestPrompt prompt;
        UrlCatcher browser;
        FakeViewContext context;
        TfrmIndex page(context);
        page.show();
        auto* web = page.findChild<QTextBrowser*>(QStringLiteral("indexWeb"));
        web->anchorClicked(QUrl(QStringLiteral("https://www.example.org/guide?a=1")));
        web->anchorClicked(QUrl(QStringLiteral("notes/more.html")));
        QCOMPARE(browser.opened.size(), 2);
        QCOMPARE(browser.opened[0], QUrl(QStringLiteral("https://www.example.org/guide?a=1")));
        QCOMPARE(browser.opened[1].scheme(), QStringLiteral("file"));
        QVERIFY(browser.opened[1].path().endsWith(QStringLiteral("/data/notes/more.html")));
        QVERIFY(context.shown.isEmpty());
    }

    void quickStartAnalysesNeedAStoredShop()
    {
        TestPrompt prompt;
        FakeViewContext context;
        TfrmIndex page(context);
        page.show();
        auto* web = page.findChild<QTextBrowser*>(QStringLiteral("indexWeb"));
        for (const char* marker :
             {"helpyou://quickStart2_/", "helpyou://quickStart3_/", "helpyou://quickStart4_/"})
            web->anchorClicked(QUrl(QLatin1String(marker)));
        QCOMPARE(prompt.informations, QStringList(3, QString::fromUtf16(TfrmIndex::kQuickStartMessage)));
        QVERIFY(context.shown.isEmpty());
    }

    // The shipped page in the program: every marker is a link that works when clicked.
    void theShippedPageInTheMainWindow()
    {
        TestPrompt prompt;
        UrlCatcher browser;
        TestWindow w;
        QVERIFY(w.start());
        auto* web = w.find<QTextBrowser>("indexWeb");
        QVERIFY(web);
        const QString text = web->toPlainText();
        QVERIFY2(text.contains(QStringLiteral("共收集了0位掌柜资料,\n0条交易记录!")), qPrintable(text));
        QVERIFY(text.contains(TfrmIndex::versionText()));

        // Before any shop is stored the analyses refuse and the page stays.
        QVERIFY(clickLink(web, QStringLiteral("helpyou://quickStart3_/")));
        QCOMPARE(prompt.informations, QStringList{QString::fromUtf16(TfrmIndex::kQuickStartMessage)});
        QCOMPARE(w.main->windowTitle(), QStringLiteral("Kestrova--导航页"));

        QVERIFY(clickLink(web, QStringLiteral("helpyou://help2_/")));
        auto* help = w.main->findChild<QWidget*>(QStringLiteral("helpWindow"));
        QVERIFY(help && help->isVisible());
        QVERIFY(help->windowTitle().contains(QStringLiteral("掌柜资料")));

        QVERIFY(clickLink(web, QStringLiteral("helpyou://quickStart1_/")));
        QCOMPARE(w.main->windowTitle(), QStringLiteral("Kestrova--高级搜索"));
        w.find<QAction>("miIndex")->trigger();
        QVERIFY(clickLink(web, QStringLiteral("helpyou://viewUser_/")));
        QCOMPARE(w.main->windowTitle(), QStringLiteral("Kestrova--掌柜资料"));

        // Every marker and placeholder is on the page.
        const QByteArray shipped = readFile(QStringLiteral(KESTROVA_BIN_DIR "/../data/index.html"));
        for (const char* marker :
             {"helpyou://viewUser_/", "helpyou://quickStart1_/", "helpyou://quickStart2_/",
              "helpyou://quickStart3_/", "helpyou://quickStart4_/", "helpyou://changes_/",
              "helpyou://help1_/", "helpyou://help2_/", "helpyou://help3_/", "id=\"loginDate\"",
              "id=\"curVer\"", "id=\"dataInfo\"", "id=\"dataDir\""})
            QVERIFY2(shipped.contains(marker), marker);
        QVERIFY(prompt.errors.isEmpty());
        QVERIFY(browser.opened.isEmpty());
    }

    void aMissingOrEmptyStartPageIsSaidOnThePage()
    {
        TestPrompt prompt;
        FakeViewContext context;
        // A folder of that name cannot be read as a page; an empty file has nothing to show.
        QVERIFY(QDir(context.dataDir.path()).mkdir(QStringLiteral("index.html")));
        TfrmIndex page(context);
        page.show();
        QVERIFY2(pageText(page).contains(QStringLiteral("导航页无法显示")), qPrintable(pageText(page)));
        QVERIFY(pageText(page).contains(context.dataFile(QStringLiteral("index.html"))));

        QVERIFY(QDir(context.dataDir.path()).rmdir(QStringLiteral("index.html")));
        writeFile(context.dataFile(QStringLiteral("index.html")), QByteArray());
        page.hide();
        page.show();
        QVERIFY(pageText(page).contains(QStringLiteral("导航页无法显示")));
        QVERIFY(prompt.errors.isEmpty());
    }

    void aConfigurationThatCannotBeWrittenEndsTheProgramTheOrdinaryWay()
    {
        TestPrompt prompt;
        FakeViewContext context;
        context.parent.show();
        // Where the version is to be written back there is a folder.
        QVERIFY(QFile::remove(Paths::configFile()));
        QVERIFY(QDir().mkdir(Paths::configFile()));
        TfrmIndex page(context);
        page.show();
        QCOMPARE(prompt.errors, QStringList{QString::fromUtf16(settings::kFatalMessage)});
        // The page is still filled; the window is told to end the program.
        QVERIFY(pageText(page).contains(QStringLiteral("共收集了0位")));
        QTRY_VERIFY(!context.parent.isVisible());
    }

    void aPageOfTheDataFolderIsFilledAsWell()
    {
        TestPrompt prompt;
        FakeViewContext context;
        // Elements named either way, a nested element of the same kind, single quotes.
        writeFile(context.dataFile(QStringLiteral("index.html")),
                  "<html><head><meta charset=\"gbk\"></head><body>"
                  "<div name='dataInfo'><div>old</div> text</div>|<b id=curVer>?</b>|"
                  "<p><span id=\"loginDate\">x</span></p>\xd5\xc6\xb9\xf1<i id=dataDir>?</i></body></html>");
        TfrmIndex page(context);
        page.show();
        const QString text = pageText(page);
        const bool server = teststore::onServer();
        QVERIFY2(text.contains(QStringLiteral("共收集了0位掌柜资料,\n0条交易记录!\n数据库：") +
                               (server ? QStringLiteral("PostgreSQL ") : QStringLiteral("SQLite 3."))),
                 qPrintable(text));
        const QString store =
            server ? databasechoice::shown(context.dm().adoCn.path()) : QStringLiteral("quelmar2.mdb");
        QVERIFY2(text.contains(store + QStringLiteral("\n|") + TfrmIndex::versionText() + u'|'),
                 qPrintable(text));
        QVERIFY(!text.contains(QStringLiteral("old")));
        QVERIFY(text.contains(QStringLiteral("掌柜")));
        QVERIFY2(
            text.contains(QDir::toNativeSeparators(context.dataDir.path()) + QStringLiteral("（--data-dir")),
            qPrintable(text));
    }

    void theNoteOnWhereTheDataIsKeptIsTrueOfTheStore()
    {
        TestPrompt prompt;
        FakeViewContext context;
        const bool server = teststore::onServer();
        const QString local = QString::fromUtf16(startpage::kLocalNote);
        // The shipped page marks the note; an older or edited one has only the sentence.
        for (const QString& note : {QStringLiteral("<span id=storeNote>%1</span>"), QStringLiteral("%1")}) {
            writeFile(
                context.dataFile(QStringLiteral("index.html")),
                QStringLiteral("<html><body><p>提示：%1</p></body></html>").arg(note.arg(local)).toUtf8());
            TfrmIndex page(context);
            page.show();
            const QString text = pageText(page);
            QVERIFY2(text.contains(local) != server, qPrintable(text));
            if (server)
                QVERIFY2(text.contains(databasechoice::shown(context.dm().adoCn.path())), qPrintable(text));
        }
        const QString remote =
            startpage::storeNote(QStringLiteral("postgresql://me:secret@db.example:5433/k"));
        QVERIFY2(remote.contains(QStringLiteral("me@db.example:5433/k")) &&
                     !remote.contains(QStringLiteral("secret")),
                 qPrintable(remote));
    }
};

QTEST_MAIN(TestIndexPage)
#include "tst_TfrmIndex.moc"
