/*
 * Runs the Find dialog, whose three fields show one pattern as ANSI text, hex pairs and UTF-16
 * text. The Hex field is the master: criteria() reads the bytes from it alone. An edit in one
 * field rewrites the others under m_syncGuard, and onDialogChanged() then works out which controls
 * are usable. Find and Find All save the settings, pass the criteria to the editor and hide the
 * dialog; onSearchFinished() shows it again when the search has moved on. loadXml() and saveXml()
 * keep the histories and options below an element named after the dialog.
 */
#include "FindDlg.h"

#include "CodePage.h"
#include "EditorCtrl.h"
#include "HexPatternValidator.h"
#include "ResultsView.h"
#include "SearchThread.h"
#include "ValueParsers.h"

#include "ComponentInfo.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace HexEditor {
namespace Search {

namespace {

constexpr quint64 OwnHelpFeature = 0x8;
// Counts the current pattern too: saveXml() keeps at most ten stored ones and puts the current one
// in front.
constexpr int MaxHistory = 11;
constexpr double InactiveOpacity = 0.7;

// Upper case without spaces is the common form of the history entries, which lets saveXml() find
// duplicates by comparing text.
QString hexPairs(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toHex().toUpper());
}

// Bytes read as little-endian UTF-16 code units; a last odd byte is dropped.
QString unicodeText(const QByteArray& bytes)
{
    QString text;
    text.reserve(bytes.size() / 2);
    // 41 00 gives "A". The quint8 casts keep bytes from 0x80 up from being extended as negative
    // numbers, which would spoil the other half of the unit.
    for (int i = 0; i + 1 < bytes.size(); i += 2)
        text += QChar(ushort(quint8(bytes[i]) | (quint8(bytes[i + 1]) << 8)));
    return text;
}

// The reverse of unicodeText(), low byte first: "A" gives 41 00. A character outside the 16-bit
// range is two units and so four bytes.
QByteArray unicodeBytes(const QString& text)
{
    QByteArray bytes;
    bytes.reserve(text.size() * 2);
    for (const QChar ch : text) {
        bytes += char(ch.unicode() & 0xFF);
        bytes += char(ch.unicode() >> 8);
    }
    return bytes;
}

// patternText() shows such bytes as '.', from which the byte cannot be regained, so the ANSI field
// is closed to editing while the pattern has one. The zero bytes of Latin text in UTF-16 count as
// well.
bool hasControlByte(const QByteArray& bytes)
{
    return std::any_of(bytes.begin(), bytes.end(), [](char c) { return quint8(c) < 32; });
}

QFont patternFont()
{
    QFont font(QStringLiteral("DejaVu Sans Mono"), 8);
    font.setStyleHint(QFont::Monospace);
    return font;
}

// Empty items are kept on purpose of the block sizes, where an empty entry stands for the default
// size.
QStringList itemTexts(const SettingsXmlElement& list)
{
    QStringList texts;
    for (const SettingsXmlElement& item : list.children()) {
        if (item.tagName() == QLatin1String("item"))
            texts << item.text();
    }
    return texts;
}

}

FindDlg::FindDlg(EditorCtrl* editor)
    : GenericDlg(editor, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_editor(editor)
{
    // Comes before the icons, which are read from resource paths.
    registerSearchResources();
    setObjectName(QStringLiteral("SearchDlg"));
    setWindowTitle(tr("Find text"));
    QIcon icon(QStringLiteral(":/tools/search"));
    icon.addFile(QStringLiteral(":/tools/32/search"), QSize(32, 32));
    setWindowIcon(icon);
    buildControls();

    auto* box = new QDialogButtonBox(QDialogButtonBox::Close | QDialogButtonBox::RestoreDefaults, this);
    // With ActionRole a click neither accepts nor rejects the dialog; onButtonBoxClicked()
    // recognises both buttons by the pointers kept here.
    m_findButton = box->addButton(tr("&Find"), QDialogButtonBox::ActionRole);
    m_findAllButton = box->addButton(tr("Find &All"), QDialogButtonBox::ActionRole);
    m_findAllButton->setAutoDefault(true);
    m_findAllButton->setDefault(true);
    box->button(QDialogButtonBox::Close)->setAutoDefault(true);
    box->button(QDialogButtonBox::Close)->setDefault(false);
    // This is the layout made in buildControls(), which therefore has to run first.
    layout()->addWidget(box);
    setButtonBox(box);
    // Close goes through onButtonBoxClicked only, which asks to stop a search.
    disconnect(box, &QDialogButtonBox::rejected, this, &QWidget::close);

    // textChanged is emitted for setText() too, unlike textEdited. That is how a pattern set by
    // showFind() in the Hex field reaches the other two, and also why the handlers need
    // m_syncGuard.
    connect(m_ansi->lineEdit(), &QLineEdit::textChanged, this, &FindDlg::onANSIChanged);
    connect(m_hex, &QLineEdit::textChanged, this, &FindDlg::onHexChanged);
    connect(m_unicode, &QLineEdit::textChanged, this, &FindDlg::onUnicodeChanged);
    connect(m_useFormat, &QCheckBox::stateChanged, this, &FindDlg::onDialogChanged);
    connect(m_format, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &FindDlg::onDialogChanged);
    connect(m_perBlock, &QGroupBox::toggled, this, &FindDlg::onDialogChanged);
    connect(m_fromCursor, &QRadioButton::toggled, this, &FindDlg::onDialogChanged);
    connect(m_fromBeginning, &QRadioButton::toggled, this, &FindDlg::onDialogChanged);
    connect(m_blockOffset, &QLineEdit::textChanged, this, &FindDlg::onDialogChanged);
    connect(m_blockSize->lineEdit(), &QLineEdit::textChanged, this, &FindDlg::onDialogChanged);
    connect(m_blockSize, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &FindDlg::onDialogChanged);
    if (editor) {
        // Queued, so the slot runs from the dialog's own event loop and not inside the emit; it
        // works on widgets.
        connect(editor->searchThread(), &Threads::Generic::finished, this, &FindDlg::onSearchFinished,
                Qt::QueuedConnection);
        connect(this, &FindDlg::stop, editor, &EditorCtrl::onThreadStop);
    }
    // Sets the first enabled states, once the fields and buttons it touches exist.
    onDialogChanged();
}

void FindDlg::buildControls()
{
    auto* top = new QVBoxLayout(this);
    // The window follows its size hint and cannot be resized by the user.
    top->setSizeConstraint(QLayout::SetFixedSize);
    top->addWidget(buildPatternGroup());
    top->addWidget(buildOptionsGroup());
    top->addWidget(buildPerBlockGroup());
    // The chain runs across the three groups, so it can be set only after they are built.
    setTabOrder(m_ansi, m_hex);
    setTabOrder(m_hex, m_unicode);
    setTabOrder(m_unicode, m_direction);
    setTabOrder(m_direction, m_not);
    setTabOrder(m_not, m_ignoreCase);
    setTabOrder(m_ignoreCase, m_useFormat);
    setTabOrder(m_useFormat, m_format);
    setTabOrder(m_format, m_perBlock);
    setTabOrder(m_perBlock, m_fromCursor);
    setTabOrder(m_fromCursor, m_fromBeginning);
    setTabOrder(m_fromBeginning, m_blockOffset);
    setTabOrder(m_blockOffset, m_blockSize);
}

QWidget* FindDlg::buildPatternGroup()
{
    auto* group = new QGroupBox(tr("Find what"), this);
    auto* form = new QFormLayout(group);
    m_ansi = new QComboBox(group);
    m_ansi->setObjectName(QStringLiteral("cboAnsi"));
    m_ansi->setEditable(true);
    m_ansi->setInsertPolicy(QComboBox::InsertAtTop);
    m_hex = new QLineEdit(group);
    m_hex->setObjectName(QStringLiteral("txtHex"));
    m_hex->setValidator(new HexPatternValidator(MaxPatternBytes, m_hex));
    m_unicode = new QLineEdit(group);
    m_unicode->setObjectName(QStringLiteral("txtUnicode"));
    for (QWidget* field : {static_cast<QWidget*>(m_ansi), static_cast<QWidget*>(m_ansi->lineEdit()),
                           static_cast<QWidget*>(m_hex), static_cast<QWidget*>(m_unicode)})
        field->setFont(patternFont());
    form->addRow(tr("ANSI:"), m_ansi);
    form->addRow(tr("Hex:"), m_hex);
    form->addRow(tr("Unicode:"), m_unicode);
    return group;
}

QWidget* FindDlg::buildOptionsGroup()
{
    auto* group = new QGroupBox(tr("Find options"), this);
    auto* grid = new QGridLayout(group);
    m_direction = new QComboBox(group);
    m_direction->setObjectName(QStringLiteral("cboDirection"));
    // The index is stored as Criteria::direction, 0 for down and 1 for up; the order must not
    // change.
    m_direction->addItems({tr("Search down"), tr("Search up")});
    m_not = new QCheckBox(tr("&Not"), group);
    m_not->setObjectName(QStringLiteral("chkUseNot"));
    m_ignoreCase = new QCheckBox(tr("Ignore &case"), group);
    m_ignoreCase->setObjectName(QStringLiteral("chkIgnoreCase"));
    m_useFormat = new QCheckBox(tr("Use:"), group);
    m_useFormat->setObjectName(QStringLiteral("chkUseCustomFormat"));
    m_format = new QComboBox(group);
    m_format->setObjectName(QStringLiteral("cboPatternFormat"));
    // Index 0 means regex and 1 means wildcards in criteria(), loadXml() and saveXml(), so this
    // order is fixed as well.
    m_format->addItems({tr("Regular expressions"), tr("Wildcards")});
    grid->addWidget(new QLabel(tr("Search direction:"), group), 0, 0);
    grid->addWidget(m_direction, 0, 1);
    grid->addWidget(m_not, 0, 2);
    grid->addWidget(m_ignoreCase, 0, 3);
    grid->addWidget(m_useFormat, 1, 0);
    grid->addWidget(m_format, 1, 1);
    return group;
}

QWidget* FindDlg::buildPerBlockGroup()
{
    m_perBlock = new QGroupBox(tr("Per block search"), this);
    m_perBlock->setCheckable(true);
    auto* grid = new QGridLayout(m_perBlock);
    m_blockNote = new QLabel(tr("Search for provided criteria at every <b>offset</b> position in each <b>data "
                                "block</b> starting from <b>beginning</b> of the object or from <b>current "
                                "cursor</b> position."),
                             m_perBlock);
    m_blockNote->setObjectName(QStringLiteral("label_7"));
    m_blockNote->setTextFormat(Qt::RichText);
    m_blockNote->setWordWrap(true);
    QFont noteFont = m_blockNote->font();
    noteFont.setPointSize(8);
    m_blockNote->setFont(noteFont);
    m_fromCursor = new QRadioButton(tr("Current cursor position"), m_perBlock);
    m_fromCursor->setObjectName(QStringLiteral("rbBlockFromCursor"));
    m_fromBeginning = new QRadioButton(tr("Beginning of object"), m_perBlock);
    m_fromBeginning->setObjectName(QStringLiteral("rbBlockFromBeginning"));
    m_fromBeginning->setChecked(true);
    m_blockOffset = new QLineEdit(m_perBlock);
    m_blockOffset->setObjectName(QStringLiteral("txtBlockOffset"));
    m_blockOffset->setMaximumWidth(120);
    m_blockOffset->setValidator(new QIntValidator(0, 65535, m_blockOffset));
    m_blockSize = new QComboBox(m_perBlock);
    m_blockSize->setObjectName(QStringLiteral("cboBlockSize"));
    m_blockSize->setEditable(true);
    m_blockSize->setInsertPolicy(QComboBox::InsertAtTop);
    m_blockSize->lineEdit()->setValidator(new QIntValidator(1, 65535, m_blockSize));
    // An empty field is a valid choice: blockSize() then takes the editor's bytes per sector, or
    // 512 without an editor.
    m_blockSize->lineEdit()->setPlaceholderText(tr("Default block size"));
    // Wide enough for the placeholder, which stands for the default size.
    const int placeholder = m_blockSize->fontMetrics().horizontalAdvance(m_blockSize->lineEdit()->placeholderText());
    m_blockSize->setMinimumWidth(qMax(140, placeholder + 48));

    grid->addWidget(m_blockNote, 0, 0, 1, 4);
    grid->addWidget(new QLabel(tr("Calculate first block from: "), m_perBlock), 1, 0);
    grid->addWidget(m_fromCursor, 1, 1);
    grid->addWidget(m_fromBeginning, 1, 2);
    grid->addWidget(new QLabel(tr("Offset in block:"), m_perBlock), 2, 0);
    grid->addWidget(m_blockOffset, 2, 1);
    auto* sizeRow = new QHBoxLayout;
    sizeRow->addSpacing(20);
    sizeRow->addWidget(new QLabel(tr("Block size:"), m_perBlock));
    sizeRow->addWidget(m_blockSize);
    sizeRow->addWidget(new QLabel(tr("(bytes)"), m_perBlock));
    grid->addLayout(sizeRow, 2, 2, 1, 2);
    return m_perBlock;
}

QString FindDlg::helpKey() const
{
    const HexEditor::ComponentInfo& component = HexEditor::ComponentInfo::instance();
    return component.hasFeatures(OwnHelpFeature) ? component.id() : QStringLiteral("vx-find");
}

// Lets the validator adjust the text before it is shown. If it refuses, the text is put back as
// given, since validate() works on the copy by reference and may have altered it.
void FindDlg::setHexText(const QString& text)
{
    QString checked = text;
    int position = checked.size();
    if (m_hex->validator()->validate(checked, position) == QValidator::Invalid)
        checked = text;
    m_hex->setText(checked);
}

// The complete pairs of the Hex field, up to a fault.
QByteArray FindDlg::hexBytes() const
{
    QByteArray bytes;
    hexTextToBytes(m_hex->text(), bytes);
    return bytes;
}

void FindDlg::onANSIChanged(const QString& text)
{
    // The writes below emit textChanged of the other fields. Their handlers find the guard taken
    // and return, so they do not write back into the field being typed in.
    if (!m_syncGuard.tryAcquire())
        return;
    // The field shows bytes through the 8-bit code page; typed text goes back
    // through the same page, so that every character shown keeps its byte.
    const QByteArray bytes = encodeSystem8Bit(text);
    setHexText(hexPairs(bytes));
    // The same bytes are read in pairs: "AB" is 41 42 and shows as the single character U+4241,
    // while "A" alone leaves this field empty.
    m_unicode->setText(unicodeText(bytes));
    // Released before the signal, because onDialogChanged() has to take the same guard and would
    // otherwise do nothing.
    m_syncGuard.release();
    emit completeChanged();
}

void FindDlg::onHexChanged(const QString& text)
{
    if (!m_syncGuard.tryAcquire())
        return;
    QByteArray bytes;
    // Hex text that does not convert leaves the other two fields at their last contents;
    // hexBytes() still yields its complete pairs.
    if (hexTextToBytes(text, bytes)) {
        m_ansi->lineEdit()->setText(patternText(bytes));
        m_unicode->setText(unicodeText(bytes));
    }
    m_syncGuard.release();
    emit completeChanged();
}

void FindDlg::onUnicodeChanged(const QString& text)
{
    if (!m_syncGuard.tryAcquire())
        return;
    // Typing "A" gives 41 00, which the ANSI field shows as "A.".
    const QByteArray bytes = unicodeBytes(text);
    setHexText(hexPairs(bytes));
    m_ansi->lineEdit()->setText(patternText(bytes));
    m_syncGuard.release();
    emit completeChanged();
}

// A typed 0 is returned as 0, and isComplete() then refuses the search, since no offset lies below
// it.
quint32 FindDlg::blockSize() const
{
    quint32 size = 0;
    const QString text = m_blockSize->currentText();
    if (!text.isEmpty() && textToUInt32(text, size))
        return size;
    return m_editor ? m_editor->bytesPerSector() : 512;
}

Criteria FindDlg::criteria() const
{
    Criteria c;
    c.reset();
    c.pattern = hexBytes();
    c.direction = m_direction->currentIndex();
    c.ignoreCase = m_ignoreCase->isChecked();
    // A ticked box that onDialogChanged() has disabled, for per-block search or a control byte,
    // counts as off.
    const bool format = m_useFormat->isEnabled() && m_useFormat->isChecked();
    c.regex = format && m_format->currentIndex() == 0;
    c.wildcards = format && m_format->currentIndex() == 1;
    c.negate = m_not->isChecked();
    c.perBlock = m_perBlock->isChecked();
    c.blockFromCursor = m_fromCursor->isChecked();
    quint32 offset = 0;
    // Limited before the cast so that the value cannot turn negative. Unreadable text counts as 0
    // here, which is why isComplete() parses the field again.
    c.blockOffset = textToUInt32(m_blockOffset->text(), offset) ? qint32(qMin<quint32>(offset, INT_MAX)) : 0;
    c.blockSize = qint32(qMin<quint32>(blockSize(), INT_MAX));
    // onButtonBoxClicked() sets this according to the button pressed.
    c.findAll = false;
    return c;
}

bool FindDlg::isComplete() const
{
    const Criteria c = criteria();
    if (c.pattern.isEmpty() || (c.perBlock && c.blockOffset >= c.blockSize))
        return false;
    if (m_perBlock->isChecked()) {
        // Catches an empty or unreadable offset, which criteria() has turned into a valid 0. With
        // blocks of 512 bytes, 511 is the last offset that passes.
        quint32 offset = 0;
        if (!textToUInt32(m_blockOffset->text(), offset) || offset >= blockSize())
            return false;
    }
    // No search can start while another runs; onSearchFinished() calls onDialogChanged() to bring
    // the buttons back.
    return m_editor && !m_editor->isSearchRunning();
}

void FindDlg::onDialogChanged()
{
    if (!m_syncGuard.tryAcquire())
        return;
    const QByteArray bytes = hexBytes();
    // The order matters from here on: the format box depends on the state of the ANSI field, the
    // format list on that of the box, and isComplete() reads the box through criteria().
    m_ansi->setEnabled(!hasControlByte(bytes));
    // With an expression in use, the ANSI field is the one place left to edit the pattern.
    m_hex->setEnabled(!m_useFormat->isChecked());
    m_unicode->setEnabled(!m_useFormat->isChecked());
    m_useFormat->setEnabled(!m_perBlock->isChecked() && m_ansi->isEnabled());
    m_format->setEnabled(m_useFormat->isChecked() && m_useFormat->isEnabled());
    const bool complete = isComplete();
    if (m_findButton)
        m_findButton->setEnabled(complete);
    if (m_findAllButton)
        m_findAllButton->setEnabled(complete);
    m_syncGuard.release();
    GenericDlg::onDialogChanged();
}

void FindDlg::showFind(const QByteArray& selected)
{
    if (selected.isEmpty()) {
        if (m_ansi->currentText().isEmpty() && m_ansi->count() > 0) {
            // Going through -1 makes the step to 0 a real change even if 0 was already current,
            // and so puts the latest history entry back into the emptied field.
            m_ansi->setCurrentIndex(-1);
            m_ansi->setCurrentIndex(0);
        }
    } else {
        // No more than the Hex field holds: a mebibyte would be millions of
        // characters laid out in each field, and seconds on every opening.
        setHexText(hexPairs(selected.left(MaxPatternBytes)));
    }
    // The bytes are tested as well, because the enabled state may date from before the pattern set
    // above.
    if (m_ansi->isEnabled() && !hasControlByte(hexBytes())) {
        m_ansi->setFocus();
        m_ansi->lineEdit()->selectAll();
    } else {
        m_hex->setFocus();
    }
    m_findButton->setText(tr("&Find"));
    onDialogChanged();
    // Asked again after onDialogChanged(), which disables the ANSI field for such bytes.
    if (hasControlByte(hexBytes()))
        m_hex->setFocus();
    show();
    raise();
    activateWindow();
}

void FindDlg::onButtonBoxClicked(QAbstractButton* button)
{
    if (button == m_findButton || button == m_findAllButton) {
        Criteria c = criteria();
        c.findAll = button == m_findAllButton;
        save();
        if (m_editor)
            m_editor->runSearch(c);
        // Hidden and not closed: onSearchFinished() can show the same dialog again with its fields
        // as they were.
        hide();
        return;
    }
    if (buttonBox() && button == buttonBox()->button(QDialogButtonBox::Close)) {
        closeOrKeepSearching();
        return;
    }
    GenericDlg::onButtonBoxClicked(button);
}

void FindDlg::closeOrKeepSearching()
{
    if (m_editor && m_editor->isSearchRunning()) {
        // The editor asks "Stop search?"; a declined stop keeps the dialog.
        emit stop();
        // Reading the code right after the emit relies on a direct connection, where the editor's
        // slot has already returned. Over a queued one this would see the state before the
        // question.
        if (m_editor->searchThread()->resultCode() != 3)
            return;
    }
    close();
}

// Restores the options and leaves the pattern alone. The values match the defaults that loadXml()
// uses for absent attributes, so change them in both places.
void FindDlg::reloadContent()
{
    m_useFormat->setChecked(false);
    m_format->setCurrentIndex(0);
    m_direction->setCurrentIndex(0);
    m_not->setChecked(false);
    m_ignoreCase->setChecked(true);
    m_perBlock->setChecked(false);
    m_fromBeginning->setChecked(true);
    m_fromCursor->setChecked(false);
    m_blockOffset->setText(QStringLiteral("0"));
    m_blockSize->setEditText(QString());
    onDialogChanged();
}

void FindDlg::onSearchFinished(ResultCode, const QString&)
{
    onDialogChanged();
    // The worker moves position to a hit, so a position that differs from origin offers Find Next,
    // with the focus on it for the Enter key. Otherwise the dialog is not brought back.
    if (m_editor && m_editor->searchParams().position != m_editor->searchParams().origin) {
        m_findButton->setText(tr("Find &Next"));
        show();
        raise();
        activateWindow();
        m_findButton->setFocus();
    } else {
        m_findButton->setText(tr("&Find"));
    }
}

void FindDlg::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::ActivationChange)
        setWindowOpacity(isActiveWindow() ? 1.0 : InactiveOpacity);
    GenericDlg::changeEvent(event);
}

void FindDlg::loadXml(SettingsXmlElement element)
{
    const SettingsXmlElement own = element.child(objectName());
    QStringList ansiItems;
    QStringList hexItems;
    for (const QString& text : itemTexts(own.child(QStringLiteral("history")))) {
        QByteArray bytes;
        // Entries that do not convert or are empty are dropped.
        if (!hexTextToBytes(text, bytes) || bytes.isEmpty())
            continue;
        hexItems << hexPairs(bytes);
        // Patterns with control bytes go into the hex list alone, so an index in one list does not
        // fit the other.
        if (!hasControlByte(bytes))
            ansiItems << patternText(bytes);
    }
    m_ansi->clear();
    m_ansi->addItems(ansiItems);
    // The field starts empty; opening the dialog offers the latest pattern.
    m_ansi->setCurrentIndex(-1);
    m_ansi->clearEditText();
    auto* ansiCompleter = new QCompleter(ansiItems, m_ansi);
    // Entries that differ only in case are different bytes, so completion must keep them apart.
    ansiCompleter->setCaseSensitivity(Qt::CaseSensitive);
    m_ansi->setCompleter(ansiCompleter);
    m_hex->setCompleter(new QCompleter(hexItems, m_hex));

    const SettingsXmlElement search = own.child(QStringLiteral("search"));
    m_direction->setCurrentIndex(search.readInt({QStringLiteral("direction"), 0}) == 1 ? 1 : 0);
    // If both attributes are set, wildcards win over the regular expression.
    const bool wild = search.readBool({QStringLiteral("wild"), false});
    m_useFormat->setChecked(search.readBool({QStringLiteral("regex"), false}) || wild);
    m_format->setCurrentIndex(wild ? 1 : 0);
    m_not->setChecked(search.readBool({QStringLiteral("not"), false}));
    m_ignoreCase->setChecked(search.readBool({QStringLiteral("case"), true}));
    m_perBlock->setChecked(search.readBool({QStringLiteral("block"), false}));
    const bool fromCursor = search.readBool({QStringLiteral("cursor"), false});
    m_fromCursor->setChecked(fromCursor);
    m_fromBeginning->setChecked(!fromCursor);
    m_blockOffset->setText(QString::number(search.readUInt({QStringLiteral("offset"), 0})));

    m_blockSize->lineEdit()->setPlaceholderText(tr("Default block size"));
    const QStringList blocks = itemTexts(own.child(QStringLiteral("blocks")));
    m_blockSize->clear();
    m_blockSize->addItems(blocks);
    auto* blockCompleter = new QCompleter(blocks, m_blockSize);
    blockCompleter->setCaseSensitivity(Qt::CaseInsensitive);
    m_blockSize->setCompleter(blockCompleter);
    // saveXml() puts the size used last at the end, so that one is selected; if it is the empty
    // entry, the default size applies. An empty list gives -1, no selection.
    m_blockSize->setCurrentIndex(blocks.size() - 1);
}

void FindDlg::saveXml(SettingsXmlElement element, bool saveDocument)
{
    const SettingsXmlElement own = element.child(objectName());
    QByteArray bytes;
    // If the hex text does not convert, the stored history stays as it is.
    if (hexTextToBytes(m_hex->text(), bytes)) {
        const SettingsXmlElement history = own.child(QStringLiteral("history"));
        QStringList items;
        for (const QString& text : itemTexts(history)) {
            QByteArray stored;
            if (items.size() < MaxHistory - 1 && hexTextToBytes(text, stored) && !stored.isEmpty())
                items << hexPairs(stored);
        }
        const QString current = hexPairs(bytes);
        // A repeated pattern moves to the front and is not listed twice: A, B, C with B current
        // becomes B, A, C.
        items.removeAll(current);
        if (!current.isEmpty())
            items.prepend(current);
        history.setChildTexts(QStringLiteral("item"), items);
    }

    const SettingsXmlElement blocks = own.child(QStringLiteral("blocks"));
    QStringList sizes = itemTexts(blocks);
    // Removed first, so that at most one empty entry, added below, remains.
    sizes.removeAll(QString());
    quint32 size = 0;
    if (textToUInt32(m_blockSize->currentText(), size)) {
        // The size in use moves to the end, where loadXml() looks for it: 512, 4096 with 512
        // chosen becomes 4096, 512.
        sizes.removeAll(QString::number(size));
        sizes << QString::number(size);
    } else {
        sizes << QString();
    }
    blocks.setChildTexts(QStringLiteral("item"), sizes);

    const SettingsXmlElement search = own.child(QStringLiteral("search"));
    // Unlike criteria(), this takes the tick even while the box is disabled, so the choice
    // survives a per-block search.
    const bool format = m_useFormat->isChecked();
    search.writeAttribute(QStringLiteral("wild"), format && m_format->currentIndex() == 1);
    search.writeAttribute(QStringLiteral("regex"), format && m_format->currentIndex() == 0);
    search.writeAttribute(QStringLiteral("direction"), m_direction->currentIndex());
    search.writeAttribute(QStringLiteral("block"), m_perBlock->isChecked());
    search.writeAttribute(QStringLiteral("cursor"), m_fromCursor->isChecked());
    quint32 offset = 0;
    search.writeAttribute(QStringLiteral("offset"), textToUInt32(m_blockOffset->text(), offset) ? offset : 0u);
    search.writeAttribute(QStringLiteral("not"), m_not->isChecked());
    search.writeAttribute(QStringLiteral("case"), m_ignoreCase->isChecked());
    if (saveDocument)
        own.save();
}

}
}
