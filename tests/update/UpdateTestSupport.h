#pragma once

// Every update test runs with its own settings file and data folder inside a
// temporary folder, and the identity of a program at 26.0.2.

#include "ProductIdentity.h"
#include "TestUtil.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

class UpdateFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_oldData = qgetenv("XDG_DATA_HOME");
        m_oldConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_DATA_HOME", m_dir.filePath(QStringLiteral("data")).toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", m_dir.filePath(QStringLiteral("config")).toLocal8Bit());
        Update::setProductIdentity(Update::kQuilletProductId, QStringLiteral("26.0.2"), 0);
        Update::setSettingsPath(m_dir.filePath(QStringLiteral("settings.ini")), false);
    }
    void TearDown() override
    {
        Update::setSettingsPath(QStringLiteral("settings.ini"), false);
        qputenv("XDG_DATA_HOME", m_oldData);
        qputenv("XDG_CONFIG_HOME", m_oldConfig);
    }
    QString path(const QString& name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
    QByteArray m_oldData;
    QByteArray m_oldConfig;
};
