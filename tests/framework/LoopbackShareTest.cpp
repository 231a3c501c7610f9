/*
 * Takes one share through mapping, repeated mapping and cancelling, then tries a wrong password;
 * each step depends on the mapping state that the one before it left.
 */
#include "platform/NetworkSharesLinux.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

// A real mapping through GIO of a share that a loopback smbd serves. Only
// tests/network/loopback_share_check.sh (./run sharecheck) sets it up: it
// needs samba and GVFS, whose packages are large.
TEST(LoopbackShare, MapsReadsAndCancelsThroughGio)
{
    const QString share = qEnvironmentVariable("TOOLKIT_LOOPBACK_SHARE");
    if (share.isEmpty())
        GTEST_SKIP() << "no loopback share set up: run ./run sharecheck";
    const Platform::NetworkLogin login{qEnvironmentVariable("TOOLKIT_LOOPBACK_USER"), QStringLiteral("WORKGROUP"),
                                       qEnvironmentVariable("TOOLKIT_LOOPBACK_PASSWORD")};
    Platform::LinuxNetworkShares shares;
    const Platform::NetworkShareResult mapped = shares.map(login, share, QStringLiteral("Z:"));
    ASSERT_FALSE(mapped.failed()) << mapped.error.toStdString();
    // Reading known content proves that localPath leads to the served files, which a successful
    // status alone would not show.
    QFile marker(QDir(mapped.localPath).filePath(QStringLiteral("marker.txt")));
    ASSERT_TRUE(marker.open(QIODevice::ReadOnly)) << mapped.localPath.toStdString();
    EXPECT_EQ(marker.readAll(), QByteArray("served over SMB\n"));
    // Closed before the cancel below, so that the test holds no open file on the share.
    marker.close();

    // The same login, share and letter must be recognised as the existing mapping.
    const Platform::NetworkShareResult again = shares.map(login, share, QStringLiteral("Z:"));
    EXPECT_EQ(again.status, Platform::NetworkShareResult::AlreadyMounted) << again.error.toStdString();

    const Platform::NetworkShareResult cancelled = shares.cancel(QStringLiteral("Z:"));
    EXPECT_FALSE(cancelled.failed()) << cancelled.error.toStdString();
    EXPECT_TRUE(shares.mapped().isEmpty());

    // Runs after the cancel, so the mapping made with the right password cannot answer for this
    // one.
    const Platform::NetworkShareResult refused =
        shares.map({login.user, login.domain, QStringLiteral("wrong password")}, share, QStringLiteral("Y:"));
    EXPECT_TRUE(refused.failed()) << "a wrong password maps nothing and does not hang";
}
