#include "TunePickerCtrl.h"

#include "FileIcon.h"
#include "Paths.h"

#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

namespace {
const QString kUser = QStringLiteral("UDS");
}

TunePickerCtrl::TunePickerCtrl(QWidget* parent)
    : QWidget(parent),
      m_label(new QLabel(QStringLiteral("Sound:"), this)),
      m_combo(new QComboBox(this)),
      m_browse(new QToolButton(this)),
      m_play(new QToolButton(this))
{
    auto* row = new QHBoxLayout(this);
    row->setSpacing(4);
    row->setContentsMargins(0, 0, 0, 0);
    m_label->setMinimumSize(80, 0);
    m_label->setAlignment(Qt::Alignment(0x83));
    m_label->setIndent(0);
    m_combo->setMinimumHeight(22);
    m_combo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Return in the path keeps it on the user's entry instead of adding an entry.
    m_combo->setInsertPolicy(QComboBox::InsertAtCurrent);
    m_browse->setObjectName(QStringLiteral("btnBrowsing"));
    m_browse->setText(QStringLiteral("..."));
    m_browse->setFocusPolicy(Qt::ClickFocus);
    m_browse->setMinimumHeight(22);
    m_browse->hide();
    m_play->setObjectName(QStringLiteral("btnPlay"));
    m_play->setIcon(fileIcon(QStringLiteral(":/triangle/blue")));
    m_play->setToolTip(tr("Play tune"));
    m_play->setFocusPolicy(Qt::ClickFocus);
    m_play->setMinimumHeight(22);
    for (QWidget* part : {static_cast<QWidget*>(m_label), static_cast<QWidget*>(m_combo),
                          static_cast<QWidget*>(m_browse), static_cast<QWidget*>(m_play)})
        row->addWidget(part);

    connect(m_combo, &QComboBox::editTextChanged, this, &TunePickerCtrl::onTextChanged);
    connect(m_combo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &TunePickerCtrl::onCurrentIndexChanged);
    connect(m_browse, &QToolButton::clicked, this, &TunePickerCtrl::onBrowse);
    connect(m_play, &QToolButton::clicked, this, &TunePickerCtrl::onPlay);
}

void TunePickerCtrl::setTunes(const SoundPlayer::Tune& tune)
{
    m_combo->clear();
    for (const auto& choice : tune.choices) {
        if (choice.first == kUser)
            m_combo->addItem(choice.second, kUser);
        else
            m_combo->addItem(choice.first, choice.second);
    }
    int index = -1;
    for (int i = 0; i < m_combo->count() && index < 0; ++i) {
        if (m_combo->itemData(i).toString() == tune.file)
            index = i;
    }
    if (index < 0) {
        index = m_combo->findData(kUser);
        if (index >= 0)
            m_combo->setItemText(index, tune.file);
    }
    m_combo->setCurrentIndex(index);
    updateState();
}

bool TunePickerCtrl::onUserEntry() const
{
    return m_combo->currentData().toString() == kUser;
}

QString TunePickerCtrl::selectedTune() const
{
    if (onUserEntry())
        return m_combo->currentText();
    return m_combo->currentData().toString();
}

void TunePickerCtrl::updateState()
{
    const bool user = onUserEntry();
    m_combo->setEditable(user);
    // The style sheet's rules for an editable combo apply only when it is set again.
    m_combo->setStyleSheet(m_combo->styleSheet());
    if (user && m_combo->currentText() == SoundPlayer::userDefinedPath())
        m_combo->lineEdit()->clear();
    m_browse->setVisible(user);
    m_play->setEnabled(!m_combo->currentData().toString().isEmpty() && !m_combo->currentText().trimmed().isEmpty());
}

void TunePickerCtrl::onTextChanged(const QString&)
{
    updateState();
    emit completeChanged();
}

void TunePickerCtrl::onCurrentIndexChanged(int)
{
    updateState();
    emit completeChanged();
}

void TunePickerCtrl::onBrowse()
{
    if (!onUserEntry())
        return;
    QString start = m_combo->currentText();
    if (start == SoundPlayer::userDefinedPath())
        start.clear();
    const QString file = QFileDialog::getOpenFileName(this, tr("Select audio file"), start,
                                                      tr("Audio Files (.mp3, *.wav);;All Files (*.*)"));
    if (file.isEmpty())
        return;
    const QString path = normalizePath(file);
    m_combo->setItemText(m_combo->currentIndex(), path);
    m_combo->setEditText(path);
    updateState();
    emit completeChanged();
}

void TunePickerCtrl::onPlay()
{
    SoundPlayer::instance()->playFile(selectedTune(), true);
}
