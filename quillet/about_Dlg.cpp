#include "about_Dlg.h"

#include "ShellState.h"
#include "ShellUtilities.h"

#include "update/ProductIdentity.h"

#include "Kernel/cRoot.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

// Resource registration lives outside any namespace: Q_INIT_RESOURCE needs it.
static void registerAboutResources()
{
    Q_INIT_RESOURCE(quillet_about);
}

namespace {

const char* const kMakerNotice = QT_TRANSLATE_NOOP(
    "about_Dlg", "Data recovery software by Corvid Software. Copyright (c) Corvid Software. All rights reserved.");

// What the main window's title shows once the kernel has started.
QString titleName()
{
    return QCoreApplication::translate("Quillet_S", "Tarnwell");
}

}

about_Dlg::about_Dlg(QWidget* parent) : QDialog(parent)
{
    registerAboutResources();
    setupForm();
    setFixedSize(450, 260);
    findChild<QLabel*>(QStringLiteral("label"))->setFixedWidth(120);
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);

    // The root's platform name is read once and kept by the root.
    cRoot* root = shell().kernelRoot;
    const QString platform = root ? root->GetPlatformName() : QString();
    const QString paragraph = QStringLiteral("<p style=\"margin-top:0px; margin-bottom:0px;\">%1</p>");
    QString versions = QStringLiteral("<span style=\"font-size:10pt; color:#000000;\"><b>%1 %2</b>")
                           .arg(titleName().toHtmlEscaped(), Update::productVersionText());
    versions += paragraph.arg(QStringLiteral("Security v. ") + Update::frameworkVersionText());
    versions += paragraph.arg(QStringLiteral("Kernel v. ") + GetKernelVersion() + QStringLiteral(", ") +
                              platform.toHtmlEscaped());
    versions += QStringLiteral("</span>");
    findChild<QLabel*>(QStringLiteral("label_3"))->setText(versions);

    const QString page = productPage().toHtmlEscaped();
    findChild<QLabel*>(QStringLiteral("label_2"))
        ->setText(QStringLiteral("<span style=\"font-size:9pt; color:#000000;\">%1<br />%2"
                                 "<a href=\"%3\" style=\"color:#000000;\">%3</a></span>")
                      .arg(tr(kMakerNotice).toHtmlEscaped(), tr("More info: "), page));
}

QString about_Dlg::productPage()
{
    return QStringLiteral("https://www.corvid-software.example/quillet");
}

void about_Dlg::setupForm()
{
    setObjectName(QStringLiteral("about_Dlg"));
    setWindowTitle(tr("About"));

    auto* row = new QHBoxLayout(this);
    row->setObjectName(QStringLiteral("horizontalLayout_2"));
    row->setSpacing(3);
    row->setContentsMargins(3, 3, 3, 3);

    auto* side = new QLabel(this);
    side->setObjectName(QStringLiteral("label"));
    side->setPixmap(QPixmap(QStringLiteral(":/Quillet_S/Resources/side.png")));
    side->setScaledContents(true);
    side->setFixedWidth(120);
    row->addWidget(side);

    auto* column = new QWidget(this);
    column->setObjectName(QStringLiteral("widget"));
    auto* lines = new QVBoxLayout(column);
    lines->setObjectName(QStringLiteral("verticalLayout"));
    lines->setSpacing(6);
    lines->setContentsMargins(6, 0, 0, 0);
    auto* versions = new QLabel(column);
    versions->setObjectName(QStringLiteral("label_3"));
    versions->setTextFormat(Qt::RichText);
    // A long operating-system name wraps instead of being cut at the fixed width.
    versions->setWordWrap(true);
    lines->addWidget(versions);
    lines->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    auto* notice = new QLabel(column);
    notice->setObjectName(QStringLiteral("label_2"));
    notice->setTextFormat(Qt::RichText);
    notice->setWordWrap(true);
    notice->setAlignment(Qt::AlignLeading | Qt::AlignLeft | Qt::AlignTop);
    // The link is opened by on_label_2_linkActivated, the same way in the boot environment.
    notice->setOpenExternalLinks(false);
    notice->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    lines->addWidget(notice);
    auto* buttons = new QHBoxLayout;
    buttons->setObjectName(QStringLiteral("horizontalLayout"));
    buttons->setSpacing(6);
    buttons->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    auto* ok = new QPushButton(tr("Ok"), column);
    ok->setObjectName(QStringLiteral("pushButton"));
    ok->setDefault(true);
    buttons->addWidget(ok);
    lines->addLayout(buttons);
    row->addWidget(column);

    QMetaObject::connectSlotsByName(this);
}

void about_Dlg::on_pushButton_clicked()
{
    accept();
}

void about_Dlg::on_label_2_linkActivated(const QString& link)
{
    Q_UNUSED(link);
    openLink(productPage());
}
