/*
 * Checks how a hinge angle and the previous pose give the next pose, and the text names of the
 * poses. Below 20 degrees the result is closed, from 60 to 130 it is lPose, and above 150 it is
 * flat. In the two gaps between these ranges the previous pose is kept, so an angle hovering near
 * a limit doesn't make the pose flicker.
 */
#include "model/Pose.h"

#include <QTest>

#include <limits>

Q_DECLARE_METATYPE(std::optional<Pose>)

class TestPose : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void resolve_data()
    {
        QTest::addColumn<double>("angle");
        QTest::addColumn<std::optional<Pose>>("previous");
        QTest::addColumn<Pose>("expected");
        const std::optional<Pose> none;
        const double nan = std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("19.9 after flat") << 19.9 << std::optional(Pose::flat) << Pose::closed;
        QTest::newRow("20 after closed") << 20.0 << std::optional(Pose::closed) << Pose::closed;
        // With no previous pose to keep, the gap has to settle on something: 20 gives lPose here,
        // and 140 gives flat further down.
        QTest::newRow("20 with no previous") << 20.0 << none << Pose::lPose;
        QTest::newRow("59.9 after closed") << 59.9 << std::optional(Pose::closed) << Pose::closed;
        QTest::newRow("60 after closed") << 60.0 << std::optional(Pose::closed) << Pose::lPose;
        QTest::newRow("130 after flat") << 130.0 << std::optional(Pose::flat) << Pose::lPose;
        QTest::newRow("140 after lPose") << 140.0 << std::optional(Pose::lPose) << Pose::lPose;
        QTest::newRow("140 with no previous") << 140.0 << none << Pose::flat;
        QTest::newRow("150 after lPose") << 150.0 << std::optional(Pose::lPose) << Pose::lPose;
        QTest::newRow("150.1 after lPose") << 150.1 << std::optional(Pose::lPose) << Pose::flat;
        // 45 lies in the lower gap, so even flat is kept, although lPose is the nearer neighbour.
        QTest::newRow("45 after flat") << 45.0 << std::optional(Pose::flat) << Pose::flat;
        // NaN compares false with every limit, so it keeps the previous pose and falls back to
        // flat when there is none.
        QTest::newRow("NaN after closed") << nan << std::optional(Pose::closed) << Pose::closed;
        QTest::newRow("NaN with no previous") << nan << none << Pose::flat;
        QTest::newRow("negative") << -5.0 << std::optional(Pose::flat) << Pose::closed;
        QTest::newRow("beyond 180") << 270.0 << none << Pose::flat;
    }

    void resolve()
    {
        QFETCH(double, angle);
        QFETCH(std::optional<Pose>, previous);
        QFETCH(Pose, expected);
        QCOMPARE(Poses::resolve(angle, previous), expected);
    }

    void texts()
    {
        QCOMPARE(Poses::fromText(u"lPose"), std::optional(Pose::lPose));
        QCOMPARE(Poses::fromText(u"lpose"), std::nullopt);
        QCOMPARE(enumText(Pose::closed), QStringLiteral("closed"));
        QCOMPARE(enumText(Pose::flat), QStringLiteral("flat"));
    }
};

QTEST_GUILESS_MAIN(TestPose)
#include "tst_pose.moc"
