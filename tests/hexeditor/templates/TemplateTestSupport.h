#pragma once

// Shared by the template tests: a fixed locale and time zone, so that
// grouped numbers and short date forms read the same on every machine.

#include <gtest/gtest.h>

#include <QLocale>
#include <QtGlobal>

#include <ctime>

class TemplateLocaleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_savedLocale = QLocale();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        m_savedTz = qgetenv("TZ");
        qputenv("TZ", "UTC");
        tzset();
    }
    void TearDown() override
    {
        QLocale::setDefault(m_savedLocale);
        if (m_savedTz.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", m_savedTz);
        tzset();
    }

private:
    QLocale m_savedLocale;
    QByteArray m_savedTz;
};
