/*
 * Pins the exact text of both host platforms, the word used for each one's computer, and the size
 * and first entry of the case list, so a renamed or reordered case fails here.
 */
#include "model/HostPlatform.h"

#include <QTest>

class TestHostPlatform : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void texts()
    {
        QCOMPARE(HostPlatforms::fromText(u"macos"), std::optional(HostPlatform::macos));
        QCOMPARE(HostPlatforms::fromText(u"windows"), std::optional(HostPlatform::windows));
        // The lookup respects case: "macos" is found, "MacOS" is not.
        QCOMPARE(HostPlatforms::fromText(u"MacOS"), std::nullopt);
        QCOMPARE(HostPlatforms::fromText(u""), std::nullopt);
        QCOMPARE(HostPlatforms::computerName(HostPlatform::macos), QStringLiteral("Mac"));
        QCOMPARE(HostPlatforms::computerName(HostPlatform::windows), QStringLiteral("PC"));
        QCOMPARE(HostPlatforms::allCases.size(), size_t(2));
        QCOMPARE(HostPlatforms::rawValue(HostPlatforms::allCases[0]), QStringLiteral("macos"));
    }
};

QTEST_GUILESS_MAIN(TestHostPlatform)
#include "tst_hostplatform.moc"
