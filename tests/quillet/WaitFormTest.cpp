#include "simpleMode_waitWidget.h"
#include "wait_form.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>

#include <gtest/gtest.h>

// A frameless, application-modal notice with the fast, narrow indicator.
TEST(WaitForm, FormAndIndicator)
{
    wait_form form;
    EXPECT_EQ(form.objectName(), "wait_formClass");
    EXPECT_TRUE(form.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(form.windowFlags().testFlag(Qt::Window));
    EXPECT_EQ(form.windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(form.size(), QSize(349, 125));
    EXPECT_EQ(form.minimumSize(), QSize(349, 60));
    EXPECT_EQ(form.indicator()->interval(), 5);
    EXPECT_EQ(form.indicator()->blockWidth(), 50);
    EXPECT_FALSE(form.isVisible());
    form.setText("<b>Ininitializing Kernel...</b>");
    EXPECT_EQ(form.findChild<QLabel*>("label")->text(), "<b>Ininitializing Kernel...</b>");
}

// Neither a close request (Alt+F4) nor Escape closes the running form; once
// the owner allows it, one request closes it, stops the indicator and the
// permission is gone again.
TEST(WaitForm, ClosesOnlyWhenTheOwnerAllows)
{
    wait_form form;
    form.start();
    form.show();
    ASSERT_TRUE(form.indicator()->isRunning());

    QCloseEvent request;
    QCoreApplication::sendEvent(&form, &request);
    EXPECT_FALSE(request.isAccepted());
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(&form, &escape);
    EXPECT_FALSE(form.close());
    EXPECT_TRUE(form.isVisible());
    EXPECT_TRUE(form.indicator()->isRunning());

    form.allowClose = true;
    EXPECT_TRUE(form.close());
    EXPECT_FALSE(form.isVisible());
    EXPECT_FALSE(form.indicator()->isRunning());
    EXPECT_FALSE(form.allowClose);

    // Shown again, it refuses again.
    form.start();
    form.show();
    EXPECT_FALSE(form.close());
    EXPECT_TRUE(form.isVisible());
    form.allowClose = true;
    form.close();
}
