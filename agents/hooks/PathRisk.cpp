/*
 * Judges a path by its text along two separate lines: whether its name or folder marks it as a
 * secret, and whether it falls under a project root. The secrets check lowercases the path and
 * tries names, then suffixes, then folders against fixed lists. The project check resolves the
 * dots in both paths before comparing them, since a plain prefix test would take "/p/../etc" for a
 * path below "/p".
 */
#include "agents/hooks/PathRisk.h"

#include <QDir>
#include <QStringList>

namespace PathRisk {

namespace {

// Matched against the whole last component. The entries of this and the other lists must be
// lowercase, because isSecretsFile compares a lowercased path.
const QStringList& secretFileNames()
{
    static const QStringList names{
        QStringLiteral("id_rsa"),  QStringLiteral("id_ed25519"),  QStringLiteral("id_ecdsa"),
        QStringLiteral("id_dsa"),  QStringLiteral(".netrc"),      QStringLiteral(".npmrc"),
        QStringLiteral(".pypirc"), QStringLiteral("credentials"), QStringLiteral(".git-credentials"),
    };
    return names;
}

const QStringList& secretFileSuffixes()
{
    static const QStringList suffixes{
        QStringLiteral(".pem"),
        QStringLiteral(".key"),
        QStringLiteral(".p12"),
        QStringLiteral(".pfx"),
        QStringLiteral(".keychain"),
        QStringLiteral(".keychain-db"),
        QStringLiteral(".mobileprovision"),
        QStringLiteral(".p8"),
    };
    return suffixes;
}

const QStringList& secretFolderParts()
{
    static const QStringList parts{
        QStringLiteral("/.ssh/"),       QStringLiteral("/.aws/"),      QStringLiteral("/.gnupg/"),
        QStringLiteral("/.config/gh/"), QStringLiteral("/keychains/"), QStringLiteral("/.docker/config.json"),
    };
    return parts;
}

// Catches what the folder parts miss for want of a slash on both sides: "~/.ssh" itself and
// relative paths such as ".aws/config".
const QStringList& secretFolderPrefixes()
{
    static const QStringList prefixes{
        QStringLiteral("~/.ssh"),
        QStringLiteral("~/.aws"),
        QStringLiteral(".ssh/"),
        QStringLiteral(".aws/"),
    };
    return prefixes;
}

// Example environment files are committed on purpose and hold no secrets.
const QStringList& exampleSuffixes()
{
    static const QStringList suffixes{
        QStringLiteral(".example"),
        QStringLiteral(".sample"),
        QStringLiteral(".template"),
    };
    return suffixes;
}

bool endsWithAny(const QString& text, const QStringList& suffixes)
{
    for (const QString& suffix : suffixes)
        if (text.endsWith(suffix))
            return true;
    return false;
}

bool startsWithAny(const QString& text, const QStringList& prefixes)
{
    for (const QString& prefix : prefixes)
        if (text.startsWith(prefix))
            return true;
    return false;
}

bool containsAny(const QString& text, const QStringList& parts)
{
    for (const QString& part : parts)
        if (text.contains(part))
            return true;
    return false;
}

} // namespace

QString lastPathComponent(const QString& path)
{
    qsizetype end = path.size();
    while (end > 1 && path[end - 1] == u'/')
        --end;
    if (end == 1 && path[0] == u'/')
        return QStringLiteral("/");
    // For "a/b//" the loop leaves end at 3, the last slash before that is at 1, and the result is
    // "b". Without any slash the index is -1, so the text is taken from its start.
    const qsizetype slash = path.lastIndexOf(u'/', end - 1);
    return path.mid(slash + 1, end - slash - 1);
}

bool isSecretsFile(const QString& rawPath)
{
    if (rawPath.isEmpty())
        return false;
    const QString path = rawPath.toLower();
    const QString name = lastPathComponent(path);
    if (name == QLatin1String(".env"))
        return true;
    // An example suffix only skips this one test: the folder tests below still apply to the file.
    if (name.startsWith(QLatin1String(".env.")) && !endsWithAny(name, exampleSuffixes()))
        return true;
    if (secretFileNames().contains(name))
        return true;
    if (endsWithAny(name, secretFileSuffixes()))
        return true;
    return containsAny(path, secretFolderParts()) || startsWithAny(path, secretFolderPrefixes());
}

QString normalize(const QString& path)
{
    QStringList parts;
    for (const QString& part : path.split(u'/', Qt::SkipEmptyParts)) {
        if (part == QLatin1String("."))
            continue;
        // "/p/a/../b" drops "a" and gives "/p/b"; with nothing left to drop, ".." is ignored.
        if (part == QLatin1String("..")) {
            if (!parts.isEmpty())
                parts.removeLast();
            continue;
        }
        parts.append(part);
    }
    return u'/' + parts.join(u'/');
}

bool isInsideProject(const QString& rawPath, const QString& root, const QString& cwd)
{
    if (rawPath.isEmpty() || root.isEmpty())
        return false;
    QString path = rawPath;
    if (path == QLatin1String("~") || path.startsWith(QLatin1String("~/")))
        path = QDir::homePath() + path.mid(1);
    // With no cwd a relative path is left as it is, and normalize then roots it at "/".
    if (!path.startsWith(u'/'))
        path = cwd.isEmpty() ? path : cwd + u'/' + path;

    const QString p = normalize(path);
    const QString r = normalize(root);
    QString rest;
    if (p != r) {
        // The closing slash keeps siblings out: "/work/app2" does not start with "/work/app/".
        const QString prefix = r == QLatin1String("/") ? r : r + u'/';
        if (!p.startsWith(prefix))
            return false;
        rest = p.mid(r.size());
    }
    // For "/work/app/.git/config" under "/work/app" the rest is "/.git/config", which is refused,
    // while "/.gitignore" passes. The root itself leaves the rest empty and counts as inside.
    return rest != QLatin1String("/.git") && !rest.startsWith(QLatin1String("/.git/"));
}

} // namespace PathRisk
