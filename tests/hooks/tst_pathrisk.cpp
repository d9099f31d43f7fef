/*
 * Checks the rules for file paths: which ones count as secrets, what a path looks like once
 * normalized, and whether it lies inside a project. Each rule has a table of rows and a short slot
 * that runs one row. The expected results follow from the text of the paths, so the files named
 * need not exist. The two insideProject rows that start with a tilde depend on the home folder of
 * the account running the test.
 */
#include "agents/hooks/PathRisk.h"

#include <QDir>
#include <QTest>

class TestPathRisk : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void secretsFiles_data();
    void secretsFiles();
    void normalize_data();
    void normalize();
    void insideProject_data();
    void insideProject();
    void lastPathComponent();
};

void TestPathRisk::secretsFiles_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("secret");

    // The path doubles as the row name, so a failure shows which path was judged wrongly.
    const auto row = [](const char* path, bool secret) {
        QTest::newRow(path) << QString::fromUtf8(path) << secret;
    };
    row("", false);
    row("/p/.env", true);
    // Case is ignored, so .ENV counts like .env.
    row("/p/.ENV", true);
    row("/p/.env.production", true);
    row(".env.local", true);
    // The endings example, sample and template exempt an .env file; production and local above do
    // not.
    row("/p/.env.example", false);
    row("/p/.env.sample", false);
    row("/p/.env.template", false);
    // After .env the name must end or go on with a dot, so .envrc does not count.
    row("/p/.envrc", false);
    row("/p/env.ts", false);
    for (const char* name : {"id_rsa", "id_ed25519", "id_ecdsa", "id_dsa", ".netrc", ".npmrc", ".pypirc",
                             "credentials", ".git-credentials"})
        QTest::newRow(name) << QStringLiteral("/home/u/") + QString::fromUtf8(name) << true;
    // Here the ending decides, as the name in front is a plain cert. The keyboard.ts row below
    // shows that the letters of an ending elsewhere in the name are not enough.
    for (const char* suffix :
         {".pem", ".key", ".p12", ".pfx", ".keychain", ".keychain-db", ".mobileprovision", ".p8"})
        QTest::newRow(suffix) << QStringLiteral("/p/cert") + QString::fromUtf8(suffix) << true;
    row("/p/keyboard.ts", false);
    row("/home/u/.ssh/config", true);
    row("/home/u/.aws/config", true);
    row("/home/u/.gnupg/pubring.kbx", true);
    row("/home/u/.config/gh/hosts.yml", true);
    row("/users/u/library/keychains/login", true);
    row("/home/u/.docker/config.json", true);
    // The .ssh and .aws folders count in the middle of a path, at the start of a relative one and,
    // as here, as the last part with no slash after it.
    row("~/.ssh", true);
    row("~/.aws", true);
    row(".ssh/known_hosts", true);
    row(".aws/cli/cache", true);
    // A glob pattern is judged like a path. The risk classifier's test expects a Grep for this
    // same pattern to count as reading secrets.
    row("**/.env", true);
    // The folder name must match as a whole, so .sshd is not .ssh.
    row("/home/u/.sshd/x", false);
    row("/p/src/main.cpp", false);
}

void TestPathRisk::secretsFiles()
{
    QFETCH(QString, path);
    QFETCH(bool, secret);
    QCOMPARE(PathRisk::isSecretsFile(path), secret);
}

void TestPathRisk::normalize_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("normal");
    QTest::newRow("dot and dot-dot") << QStringLiteral("/a/./b/../c") << QStringLiteral("/a/c");
    // A dot-dot at the root is dropped, so the result cannot climb above the root: ../../x becomes
    // /x.
    QTest::newRow("above the root") << QStringLiteral("../../x") << QStringLiteral("/x");
    // A relative path just gets a slash in front and is not joined to any current directory.
    // isInsideProject takes a cwd for that purpose.
    QTest::newRow("relative") << QStringLiteral("a/b") << QStringLiteral("/a/b");
    QTest::newRow("empty") << QString() << QStringLiteral("/");
    QTest::newRow("root") << QStringLiteral("/") << QStringLiteral("/");
    QTest::newRow("doubled slashes") << QStringLiteral("//a///b/") << QStringLiteral("/a/b");
}

void TestPathRisk::normalize()
{
    QFETCH(QString, path);
    QFETCH(QString, normal);
    QCOMPARE(PathRisk::normalize(path), normal);
}

void TestPathRisk::insideProject_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("root");
    QTest::addColumn<QString>("cwd");
    QTest::addColumn<bool>("inside");

    const QString root = QStringLiteral("/work/proj");
    QTest::newRow("file in the project") << QStringLiteral("/work/proj/src/a.ts") << root << root << true;
    QTest::newRow("the root itself") << QStringLiteral("/work/proj/") << root << root << true;
    // The path is joined to the cwd first, giving /work/proj/sub/src/a.ts, which lies below the
    // root.
    QTest::newRow("relative to cwd") << QStringLiteral("src/a.ts") << root << root + QStringLiteral("/sub")
                                     << true;
    QTest::newRow("climbing out") << QStringLiteral("../other/a") << root << root << false;
    // /work/project2 starts with the text /work/proj, so a plain prefix test would let it in. The
    // match has to end at a slash or at the end of the path.
    QTest::newRow("sibling with the same prefix")
        << QStringLiteral("/work/project2/a") << root << root << false;
    QTest::newRow("dot-dot back in") << QStringLiteral("/work/other/../proj/a") << root << root << true;
    // The .git folder lies below the root but counts as outside, along with its contents. The
    // .github folder shares its first four characters and must stay inside, so the name is
    // compared as a whole.
    QTest::newRow(".git folder") << QStringLiteral("/work/proj/.git") << root << root << false;
    QTest::newRow(".git config") << QStringLiteral("/work/proj/.git/config") << root << root << false;
    QTest::newRow(".github is fine") << QStringLiteral("/work/proj/.github/ci.yml") << root << root << true;
    QTest::newRow("system file") << QStringLiteral("/etc/hosts") << root << root << false;
    // An empty path does not stand for the cwd, and an empty root contains nothing.
    QTest::newRow("empty path") << QString() << root << root << false;
    QTest::newRow("empty root") << QStringLiteral("/a") << QString() << root << false;
    // A prefix built as root plus slash would be // here and match nothing, so the root / needs
    // its own handling.
    QTest::newRow("root /") << QStringLiteral("/etc/hosts") << QStringLiteral("/") << QStringLiteral("/")
                            << true;
    // The tilde is replaced by the home folder: the same path is inside when that folder is the
    // root and outside when the root is /work/proj.
    QTest::newRow("home") << QStringLiteral("~/notes.txt") << QDir::homePath() << QStringLiteral("/") << true;
    QTest::newRow("home outside") << QStringLiteral("~/notes.txt") << root << root << false;
}

void TestPathRisk::insideProject()
{
    QFETCH(QString, path);
    QFETCH(QString, root);
    QFETCH(QString, cwd);
    QFETCH(bool, inside);
    QCOMPARE(PathRisk::isInsideProject(path, root, cwd), inside);
}

void TestPathRisk::lastPathComponent()
{
    QCOMPARE(PathRisk::lastPathComponent(QStringLiteral("/usr/bin/git")), QStringLiteral("git"));
    // A trailing slash is ignored, but the root, which is nothing else, gives itself.
    QCOMPARE(PathRisk::lastPathComponent(QStringLiteral("/tmp/")), QStringLiteral("tmp"));
    QCOMPARE(PathRisk::lastPathComponent(QStringLiteral("/")), QStringLiteral("/"));
    QCOMPARE(PathRisk::lastPathComponent(QStringLiteral("a")), QStringLiteral("a"));
    QCOMPARE(PathRisk::lastPathComponent(QString()), QString());
}

QTEST_GUILESS_MAIN(TestPathRisk)
#include "tst_pathrisk.moc"
