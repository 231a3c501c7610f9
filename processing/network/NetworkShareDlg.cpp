#include "network/NetworkShareDlg.h"

#include "FeatureSheet.h"
#include "FileIcon.h"
#include "GenericError.h"
#include "NetworkMappings.h"
#include "SelectionLists.h"
#include "SolutionNoteCtrl.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpacerItem>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

NetworkShareDlg::Runner& runner()
{
    static NetworkShareDlg::Runner held;
    return held;
}

QIcon serverIcon()
{
    QIcon icon;
    icon.addFile(QStringLiteral(":/network/server/default"));
    icon.addFile(QStringLiteral(":/network/server/32/default"), QSize(32, 32));
    return icon;
}

QLabel* gridLabel(const char* name, const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

}

void NetworkSharesCtrl::showPopup()
{
    QStringList& cache = Framework::networkShareCache();
    if (!cache.isEmpty() && count() == cache.size()) {
        QComboBox::showPopup();
        return;
    }
    if (cache.isEmpty()) {
        try {
            cache = Framework::listNetworkShares();
        } catch (const GenericError& error) {
            error.report(false, this);
            return;
        }
    }
    clear();
    for (const QString& name : qAsConst(cache))
        addItem(name);
    if (count() > 0)
        setCurrentIndex(0);
    QComboBox::showPopup();
}

NetworkShareDlg::NetworkShareDlg(QWidget* parent) : GenericDlg(parent, Qt::WindowFlags(0x8003000))
{
    setObjectName(QStringLiteral("NetworkShareDlg"));
    setWindowIcon(serverIcon());
    setWindowTitle(tr("Map Network Share"));

    auto* outer = new QVBoxLayout(this);
    outer->setObjectName(QStringLiteral("verticalLayout_2"));
    outer->setContentsMargins(0, 0, 0, 0);
    m_header = new DialogHeaderCtrl(this);
    m_header->setObjectName(QStringLiteral("widgetHeader"));
    m_header->setHeader(serverIcon(), tr("Map network shared resource"),
                        tr("Specify the drive letter for the mapped connection and the shared network folder that "
                           "you want to connect to."));
    applyDropShadow(m_header, true);
    outer->addWidget(m_header);

    auto* inner = new QVBoxLayout;
    inner->setObjectName(QStringLiteral("verticalLayout"));
    inner->setContentsMargins(18, 18, 9, 9);
    outer->addLayout(inner);

    auto* grid = new QGridLayout;
    grid->setObjectName(QStringLiteral("gridLayout"));
    m_drive = new QComboBox(this);
    m_drive->setObjectName(QStringLiteral("cboLocalPath"));
    auto* browseLocal = new QToolButton(this);
    browseLocal->setObjectName(QStringLiteral("btnBrowseLocal"));
    browseLocal->setText(QStringLiteral("..."));
    browseLocal->hide();
    connect(browseLocal, &QToolButton::clicked, this, &NetworkShareDlg::onBrowseMountPoint);
    m_network = new NetworkSharesCtrl(this);
    m_network->setObjectName(QStringLiteral("cboNetworkPath"));
    m_network->setEditable(true);
    m_network->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_reset = new QToolButton(this);
    m_reset->setObjectName(QStringLiteral("btnBrowseNetwork"));
    m_reset->setIcon(fileIcon(QStringLiteral(":/network/server/refresh")));
    m_reset->setToolTip(tr("Reset network shared folders list"));
    connect(m_reset, &QToolButton::clicked, this, &NetworkShareDlg::onResetNetworkShares);
    m_domain = new QLineEdit(this);
    m_domain->setObjectName(QStringLiteral("txtDomain"));
    m_user = new QLineEdit(this);
    m_user->setObjectName(QStringLiteral("txtUsername"));
    m_password = new QLineEdit(this);
    m_password->setObjectName(QStringLiteral("txtPassword"));
    m_password->setEchoMode(QLineEdit::Password);

    grid->addWidget(gridLabel("lblLocalPath", tr("Drive:"), this), 0, 0);
    grid->addWidget(m_drive, 0, 1);
    grid->addWidget(browseLocal, 0, 2);
    grid->addWidget(gridLabel("lblNetworkPath", tr("Network Folder:"), this), 1, 0);
    grid->addWidget(m_network, 1, 1);
    grid->addWidget(m_reset, 1, 2);
    grid->addWidget(gridLabel("lblUsername_2", tr("Domain:"), this), 2, 0);
    grid->addWidget(m_domain, 2, 1);
    grid->addWidget(gridLabel("lblUsername", tr("Username:"), this), 3, 0);
    grid->addWidget(m_user, 3, 1);
    grid->addWidget(gridLabel("lblPassword", tr("Password:"), this), 4, 0);
    grid->addWidget(m_password, 4, 1);
    inner->addLayout(grid);

    m_automap = new QCheckBox(tr("Map automatically on program startup"), this);
    m_automap->setObjectName(QStringLiteral("chkMapAuto"));
    inner->addWidget(m_automap);
    inner->addItem(new QSpacerItem(20, 20, QSizePolicy::Minimum, QSizePolicy::Expanding));
    m_note = new SolutionNoteCtrl(this);
    m_note->setObjectName(QStringLiteral("widgetSolutionNote"));
    m_note->setTextRequired(false);
    m_note->setNote(WidgetStatus::Info, tr("Select network folder to map and enter valid user name and password"));
    inner->addWidget(m_note);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("buttonBox"));
    inner->addWidget(buttons);

    fillDriveLetterCombo(m_drive, 0);
    m_drive->setCurrentIndex(m_drive->count() > 0 ? 0 : -1);

    connect(m_drive, &QComboBox::currentTextChanged, this, &GenericDlg::completeChanged);
    connect(m_network, &QComboBox::currentTextChanged, this, &GenericDlg::completeChanged);
    connect(m_user, &QLineEdit::textChanged, this, &GenericDlg::completeChanged);
    connect(m_password, &QLineEdit::textChanged, this, &GenericDlg::completeChanged);

    setButtonBox(buttons);
}

bool NetworkShareDlg::isComplete() const
{
    if (m_drive->currentText().isEmpty()) {
        m_note->showNote(WidgetStatus::Forbidden, tr("Select valid drive letter"));
        return false;
    }
    if (m_network->currentText().trimmed().isEmpty()) {
        m_note->showNote(WidgetStatus::Forbidden, tr("Select or enter network folder to map"));
        return false;
    }
    if (m_user->text().isEmpty() || m_password->text().isEmpty()) {
        m_note->showNote(WidgetStatus::Warning,
                         tr("User name and password may be required to map selected network folder"));
        return true;
    }
    m_note->showNote(WidgetStatus::Ok, tr("Click <b>OK</b> button to map network share"));
    return true;
}

void NetworkShareDlg::saveXml(SettingsXmlElement element, bool saveDocument)
{
    const SettingsXmlElement own = element.child(objectName());
    own.writeAttribute(QStringLiteral("username"), m_user->text());
    own.writeAttribute(QStringLiteral("domain"), m_domain->text());
    own.writeAttribute(QStringLiteral("automap"), m_automap->isChecked());
    own.removeAttribute(QStringLiteral("password"));
    if (saveDocument)
        own.save();
}

void NetworkShareDlg::loadXml(SettingsXmlElement element)
{
    const SettingsXmlElement own = element.child(objectName());
    m_user->setText(own.readString({QStringLiteral("username"), QString()}));
    m_domain->setText(own.readString({QStringLiteral("domain"), QString()}));
    m_automap->setChecked(own.readBool({QStringLiteral("automap"), false}));
}

void NetworkShareDlg::onResetNetworkShares()
{
    Framework::networkShareCache().clear();
    m_network->clear();
    m_network->setCurrentIndex(-1);
}

void NetworkShareDlg::setRunner(Runner runner)
{
    ::runner() = std::move(runner);
}

int NetworkShareDlg::run(NetworkShareDlg& dialog)
{
    return ::runner() ? ::runner()(dialog) : dialog.exec();
}

int NetworkShareDlg::execMapping(const QString& networkPath, QWidget* parent)
{
    NetworkShareDlg dialog(parent);
    if (!networkPath.isEmpty())
        dialog.m_network->setEditText(networkPath);
    if (run(dialog) != QDialog::Accepted)
        return 0;
    const QString folder = dialog.m_network->currentText().trimmed();
    const QString drive = dialog.m_drive->currentText();
    const QString user = dialog.m_user->text();
    const QString domain = dialog.m_domain->text();
    const QString password = dialog.m_password->text();
    Framework::mapNetworkShare(user, domain, password, folder, drive);
    // Kept for this run only: a share mapped again at start asks once more.
    Framework::NetworkCredentials::remember(folder, user, password);
    Framework::recordNetworkShare(Framework::networkDriveName(drive), folder, user, domain,
                                  dialog.m_automap->isChecked());
    return 1;
}
