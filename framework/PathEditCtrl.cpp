/*
 * Builds a row of caption or check box, line edit and browse button, and sends its path questions
 * through one replaceable chooser function. A click on the button gathers the row's settings into
 * a Choice, hands it to the chooser, normalises the answer and offers it to listeners before it
 * reaches the edit. The chooser is shared by the whole process, so replacing it affects every row
 * as well as direct callers of choose.
 */
#include "PathEditCtrl.h"

#include "Application.h"
#include "Paths.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

namespace {

// The system's own dialog takes no widget of ours: the note needs Qt's dialog.
QString noteDialogChoice(QWidget* parent, const PathEditCtrl::Choice& choice, QFileDialog::Options options)
{
    QFileDialog dialog(parent, choice.title);
    // Options come before the other settings: switching to Qt's own dialog creates the widgets and
    // the layout that the note is added to below.
    dialog.setOptions(options | QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(choice.filter);
    const QFileInfo start(choice.start);
    // A start of "C:/Out/disk.img" opens C:/Out with disk.img preselected, while an existing
    // folder is opened itself with no name filled in.
    dialog.setDirectory(start.isDir() ? choice.start : start.path());
    if (!start.isDir())
        dialog.selectFile(start.fileName());
    auto* note = new QLabel(choice.note, &dialog);
    note->setObjectName(QStringLiteral("noteLabel"));
    note->setWordWrap(true);
    // rowCount() is the first free row, so the note lands below the dialog's own widgets; a column
    // span of -1 stretches it to the right edge.
    if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout()))
        grid->addWidget(note, grid->rowCount(), 0, 1, -1);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}

QString systemChooser(QWidget* parent, const PathEditCtrl::Choice& choice)
{
    QFileDialog::Options options(choice.options);
    if (choice.mode == 2) {
        // Folder choices replace the caller's options instead of adding to them.
        options = QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks;
        if (Framework::Application::isBootEnvironment())
            options |= QFileDialog::DontUseNativeDialog;
        return QFileDialog::getExistingDirectory(parent, choice.title, choice.start, options);
    }
    // A note counts for save choices alone; the other modes ignore it.
    if (choice.mode == 0 && !choice.note.isEmpty())
        return noteDialogChoice(parent, choice, options);
    if (choice.mode == 0)
        return QFileDialog::getSaveFileName(parent, choice.title, choice.start, choice.filter, nullptr, options);
    return QFileDialog::getOpenFileName(parent, choice.title, choice.start, choice.filter, nullptr, options);
}

PathEditCtrl::Chooser& chooser()
{
    // A function-local static is built on first use, so setChooser works even during the start-up
    // of other static objects.
    static PathEditCtrl::Chooser current = systemChooser;
    return current;
}

}

void PathEditCtrl::setChooser(Chooser replacement)
{
    // Calling an empty std::function throws, so a null replacement becomes systemChooser and
    // choose can call without a check.
    chooser() = replacement ? std::move(replacement) : Chooser(systemChooser);
}

QString PathEditCtrl::choose(QWidget* parent, const Choice& choice)
{
    return chooser()(parent, choice);
}

PathEditCtrl::PathEditCtrl(QWidget* parent) : PathEditCtrl(QString(), QString(), parent) {}

PathEditCtrl::PathEditCtrl(const QString& dialogTitle, const QString& filter, QWidget* parent)
    : QWidget(parent), m_dialogTitle(dialogTitle), m_filter(filter), m_caption(new QLabel(tr("File location:"), this)),
      m_edit(new QLineEdit(this)), m_checkBox(new QCheckBox(this)), m_browseButton(new QToolButton(this))
{
    auto* layout = new QHBoxLayout(this);
    layout->setObjectName(QStringLiteral("layoutHorContainer"));
    layout->setSpacing(6);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSizeConstraint(QLayout::SetMinimumSize);
    m_caption->setObjectName(QStringLiteral("m_lblCaption"));
    m_caption->setMinimumSize(60, 0);
    m_caption->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_caption->setIndent(0);
    m_caption->setBuddy(m_edit);
    m_edit->setObjectName(QStringLiteral("txtPath"));
    m_checkBox->hide();
    m_browseButton->setText(QStringLiteral("..."));
    // Tab skips the button and a click on it leaves the focus where it was.
    m_browseButton->setFocusPolicy(Qt::NoFocus);
    m_browseButton->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    m_browseButton->setMinimumWidth(22);
    layout->addWidget(m_checkBox);
    layout->addWidget(m_caption);
    layout->addWidget(m_edit, 1);
    layout->addWidget(m_browseButton);
    connect(m_edit, &QLineEdit::textChanged, this, &PathEditCtrl::completeChanged);
    connect(m_checkBox, &QCheckBox::toggled, this, &PathEditCtrl::onSelected);
    connect(m_browseButton, &QToolButton::clicked, this, &PathEditCtrl::onBrowse);
}

QString PathEditCtrl::location() const
{
    return m_edit->text().trimmed();
}

// The last name is cut off unless a slash follows it: "C:/Out/disk.img" and "C:/Out/" both give
// C:/Out, but "C:/Out" gives C:/.
QString PathEditCtrl::locationFolder() const
{
    return normalizePath(QFileInfo(location()).absolutePath());
}

void PathEditCtrl::setLocation(const QString& path)
{
    m_edit->setText(expandPathMacros(path));
}

void PathEditCtrl::setLabel(const QString& text)
{
    m_checkBox->setText(text);
    m_caption->setText(text);
    showCaption();
}

QString PathEditCtrl::label() const
{
    return m_caption->text();
}

void PathEditCtrl::setCheckable(bool on)
{
    // Set before showCaption, which reads it to decide whether the caption or the check box
    // carries the label.
    m_checkable = on;
    m_checkBox->setVisible(on);
    showCaption();
    const bool enabled = !on || m_checkBox->isChecked();
    m_edit->setEnabled(enabled);
    m_browseButton->setEnabled(enabled);
    emit completeChanged();
}

void PathEditCtrl::showCaption()
{
    m_caption->setVisible(!m_checkable && !m_caption->text().isEmpty());
}

void PathEditCtrl::onSelected(bool checked)
{
    m_edit->setEnabled(checked);
    m_browseButton->setEnabled(checked);
    emit completeChanged();
}

PathEditCtrl::Choice PathEditCtrl::choice() const
{
    Choice asked;
    // Without a filter the row asks for a folder, whatever setMode was given.
    asked.mode = m_filter.isEmpty() ? 2 : m_mode;
    asked.title = m_dialogTitle;
    asked.start = m_edit->text();
    asked.filter = m_filter;
    asked.options = m_fileDialogOptions;
    return asked;
}

void PathEditCtrl::onBrowse()
{
    // A listener may refuse the path: the chooser then opens again.
    for (;;) {
        // Starts true in each round, so a path is accepted unless a listener writes false through
        // the reference during the emit; that needs a direct connection.
        bool confirmed = true;
        const QString answer = chooser()(this, choice());
        if (answer.isEmpty())
            return;
        const QString path = normalizePath(answer);
        emit locationSelected(path, confirmed);
        if (confirmed) {
            m_edit->setText(path);
            // setText signals only when the text differs; this emit also covers choosing the same
            // path again, so a new path is reported twice.
            emit completeChanged();
            return;
        }
    }
}
