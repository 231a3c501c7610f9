/*
 * Presents the hex editor's options as a settings page and moves them between its widgets and the
 * settings tree. The constructor builds the form first and then fills the combo boxes, since the
 * lists are added to widgets that buildForm creates. loadXml and saveXml both find their values
 * through editorElement() and pass the element they receive only to the base class. resetDefaults
 * changes widgets alone, so its values reach the settings when saveXml runs.
 */
#include "HexEditorSheet.h"

#include "ComponentInfo.h"
#include "EditorCtrl.h"
#include "FileIcon.h"
#include "Metrics.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {
// These serve as fallbacks for absent attributes and as the reset values. The size and the byte
// count must also appear in the combo lists, or selectByData would pick the first entry instead.
constexpr quint16 kDefaultSize = 11;
constexpr quint8 kDefaultBytes = 16;
constexpr quint8 kDefaultColumns = HexEditor::HexColumn | HexEditor::TextColumn | HexEditor::OffsetColumn;

QString productName()
{
    return HexEditor::ComponentInfo::instance().name();
}

// Finds an entry by its stored value and not its label. A value that is not offered selects the
// first entry: 24 bytes per line would show as 8, and a later save would write 8.
void selectByData(QComboBox* box, const QVariant& data)
{
    const int index = box->findData(data);
    box->setCurrentIndex(index < 0 ? 0 : index);
}

// The match is exact and case-sensitive; a family that is not in the list gives way to the first
// one.
void selectByText(QComboBox* box, const QString& text)
{
    const int index = box->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    box->setCurrentIndex(index < 0 ? 0 : index);
}

// addLayout makes the column the owner of the row, so the caller only fills it.
QHBoxLayout* addRow(QVBoxLayout* column, const char* name)
{
    auto* row = new QHBoxLayout;
    row->setObjectName(QLatin1String(name));
    column->addLayout(row);
    return row;
}

QLineEdit* numberEdit(QWidget* parent, const char* name)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    edit->setMinimumWidth(29);
    edit->setMaximumWidth(40);
    edit->setMaxLength(3);
    // The validator limits what is typed to 1 to 128, but setText is not held back by it, so a
    // loaded value outside the range can still be displayed.
    edit->setValidator(new QIntValidator(1, 128, parent));
    return edit;
}

// The buddy receives the focus when the label's "&" shortcut is pressed. It must exist first,
// which is why buildForm creates each field before its label and adds them to the row in reading
// order.
QLabel* buddyLabel(QWidget* parent, const char* name, const QString& text, QWidget* buddy)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setBuddy(buddy);
    return label;
}

// Used as both load fallback and reset value, so the page agrees with the editor control's own
// default.
QString defaultFamily()
{
    return HexEditor::EditorCtrl::defaultFont().family();
}
}

HexEditorSheet::HexEditorSheet(quint16 attributes, QWidget* parent, const QString& name)
    : FeatureSheet(attributes, parent, name)
{
    // Needed before anything else here, because the widget pointers are null until the form is
    // built.
    buildForm();
    setupSheet();
    // The label is for the user; the number is the item data that loadXml searches for and saveXml
    // stores.
    cboHexFontSize->addItem(QIcon(), tr("Largest"), 14);
    cboHexFontSize->addItem(QIcon(), tr("Large"), 12);
    cboHexFontSize->addItem(QIcon(), tr("Medium"), 11);
    cboHexFontSize->addItem(QIcon(), tr("Smaller"), 10);
    cboHexFontSize->addItem(QIcon(), tr("Smallest"), 9);
    for (int bytes : {8, 16, 32, 64, 128})
        cboBytesPerLine->addItem(QIcon(), tr("%1 bytes").arg(bytes), bytes);
    const QFontDatabase fonts;
    for (const QString& family : fonts.families()) {
        // Only fixed-pitch families are offered, so a stored proportional font is not found and
        // the first listed family is selected.
        if (fonts.isFixedPitch(family))
            cboHexFontFamilies->addItem(family);
    }
    // textChanged also fires for setText, so loading and resetting announce a change of
    // completeness just as typing does.
    connect(txtHexScrollLines, &QLineEdit::textChanged, this, &FeatureSheet::completeChanged);
    connect(txtHexScrollPages, &QLineEdit::textChanged, this, &FeatureSheet::completeChanged);
}

void HexEditorSheet::buildForm()
{
    setObjectName(QStringLiteral("prefHexEditor"));
    auto* column = new QVBoxLayout(this);
    column->setObjectName(QStringLiteral("verticalLayout_2"));

    QHBoxLayout* row = addRow(column, "horizontalLayout_48");
    chkHexUseHexOffset = new QCheckBox(tr("&Hexadecimal offsets"), this);
    chkHexUseHexOffset->setObjectName(QStringLiteral("chkHexUseHexOffset"));
    row->addWidget(chkHexUseHexOffset);
    row->addStretch();

    row = addRow(column, "horizontalLayout_49");
    txtHexScrollLines = numberEdit(this, "txtHexScrollLines");
    label_54 = buddyLabel(this, "label_54", tr("Lines to scroll on a &wheel roll:"), txtHexScrollLines);
    txtHexScrollPages = numberEdit(this, "txtHexScrollPages");
    label_55 = buddyLabel(this, "label_55", tr("&Pages to scroll on a PgUp/PgDown:"), txtHexScrollPages);
    // The casts give the braced list a single element type, which the loop needs because labels
    // and edits are different classes.
    for (QWidget* widget : {static_cast<QWidget*>(label_54), static_cast<QWidget*>(txtHexScrollLines),
                            static_cast<QWidget*>(label_55), static_cast<QWidget*>(txtHexScrollPages)})
        row->addWidget(widget);
    row->addStretch();

    row = addRow(column, "horizontalLayout_50");
    chkHexShowASCII = new QCheckBox(tr("Show A&SCII column"), this);
    chkHexShowASCII->setObjectName(QStringLiteral("chkHexShowASCII"));
    chkHexShowUnicode = new QCheckBox(tr("Show &UNICODE column"), this);
    chkHexShowUnicode->setObjectName(QStringLiteral("chkHexShowUnicode"));
    row->addWidget(chkHexShowASCII);
    row->addWidget(chkHexShowUnicode);
    row->addStretch();

    row = addRow(column, "horizontalLayout_51");
    cboBytesPerLine = new QComboBox(this);
    cboBytesPerLine->setObjectName(QStringLiteral("cboBytesPerLine"));
    cboBytesPerLine->setMinimumWidth(80);
    label_28 = buddyLabel(this, "label_28", tr("&Bytes per line:"), cboBytesPerLine);
    row->addWidget(label_28);
    row->addWidget(cboBytesPerLine);
    row->addStretch();

    row = addRow(column, "horizontalLayout_52");
    cboHexFontFamilies = new QComboBox(this);
    cboHexFontFamilies->setObjectName(QStringLiteral("cboHexFontFamilies"));
    cboHexFontFamilies->setMinimumWidth(160);
    label_56 = buddyLabel(this, "label_56", tr("&Font name:"), cboHexFontFamilies);
    cboHexFontSize = new QComboBox(this);
    cboHexFontSize->setObjectName(QStringLiteral("cboHexFontSize"));
    cboHexFontSize->setMinimumWidth(80);
    label_57 = buddyLabel(this, "label_57", tr("F&ont size:"), cboHexFontSize);
    for (QWidget* widget : {static_cast<QWidget*>(label_56), static_cast<QWidget*>(cboHexFontFamilies),
                            static_cast<QWidget*>(label_57), static_cast<QWidget*>(cboHexFontSize)})
        row->addWidget(widget);
    row->addStretch();
    // Takes up the spare height, so the rows stay together at the top of the page.
    column->addStretch();
}

QString HexEditorSheet::key() const
{
    return QStringLiteral("hex-editor");
}

QString HexEditorSheet::title() const
{
    return HexEditor::ComponentInfo::instance().name();
}

QString HexEditorSheet::description() const
{
    return tr("%1 allows to inspect low-level disk's sectors and file system structures").arg(productName());
}

QIcon HexEditorSheet::icon() const
{
    return fileIcon(QStringLiteral(":/hexeditor/32/default"));
}

QString HexEditorSheet::helpKey() const
{
    return QStringLiteral("disk-viewer-options");
}

void HexEditorSheet::setupSheet()
{
    FeatureSheet::setupSheet();
}

// Gives loading and saving one common place in the settings tree. Without a settings instance it
// returns a default-constructed element instead of following a null pointer.
SettingsXmlElement HexEditorSheet::editorElement()
{
    SettingsXml* settings = SettingsXml::instance();
    if (!settings)
        return SettingsXmlElement();
    return settings->root().childByPath(QStringLiteral("views/view-hexeditor/hex-editor"));
}

void HexEditorSheet::loadXml(SettingsXmlElement element)
{
    const SettingsXmlElement editor = editorElement();
    const SettingsXmlElement font = editor.child(QStringLiteral("font"));
    const SettingsXmlElement view = editor.child(QStringLiteral("viewport"));
    selectByText(cboHexFontFamilies, font.readString({QStringLiteral("name"), defaultFamily()}));
    selectByData(cboHexFontSize, font.readUInt16({QStringLiteral("size"), kDefaultSize}));
    chkHexUseHexOffset->setChecked(view.readBool({QStringLiteral("hex-offset"), false}));
    // Two check boxes show single bits of this mask; its remaining bits have no widget on the
    // page.
    const quint8 columns = view.readUInt8({QStringLiteral("columns"), kDefaultColumns});
    chkHexShowASCII->setChecked(columns & HexEditor::TextColumn);
    chkHexShowUnicode->setChecked(columns & HexEditor::UnicodeColumn);
    selectByData(cboBytesPerLine, view.readUInt8({QStringLiteral("bytes"), kDefaultBytes}));
    txtHexScrollLines->setText(QString::number(view.readUInt16({QStringLiteral("wheel"), 3})));
    txtHexScrollPages->setText(QString::number(view.readUInt16({QStringLiteral("page"), 1})));
    FeatureSheet::loadXml(element);
}

void HexEditorSheet::saveXml(SettingsXmlElement element, bool saveDocument)
{
    const SettingsXmlElement editor = editorElement();
    const SettingsXmlElement font = editor.child(QStringLiteral("font"));
    const SettingsXmlElement view = editor.child(QStringLiteral("viewport"));
    font.writeAttribute(QStringLiteral("name"), cboHexFontFamilies->currentText());
    font.writeAttribute(QStringLiteral("size"), cboHexFontSize->currentData().toUInt());
    view.writeAttribute(QStringLiteral("hex-offset"), chkHexUseHexOffset->isChecked());
    // The other column bits belong to the editor and stay as stored.
    quint8 columns = view.readUInt8({QStringLiteral("columns"), kDefaultColumns});
    // Clears just the two bits this page controls before setting them again. If hex, text and
    // offset are stored and the user swaps ASCII for UNICODE, the result is hex, UNICODE and
    // offset. The cast brings the int produced by ~ back to eight bits.
    columns &= quint8(~(HexEditor::TextColumn | HexEditor::UnicodeColumn));
    if (chkHexShowASCII->isChecked())
        columns |= HexEditor::TextColumn;
    if (chkHexShowUnicode->isChecked())
        columns |= HexEditor::UnicodeColumn;
    view.writeAttribute(QStringLiteral("columns"), uint(columns));
    view.writeAttribute(QStringLiteral("bytes"), cboBytesPerLine->currentData().toUInt());
    // toUInt gives 0 for an empty field, as the validator restricts typing but supplies no value.
    view.writeAttribute(QStringLiteral("wheel"), txtHexScrollLines->text().toUInt());
    view.writeAttribute(QStringLiteral("page"), txtHexScrollPages->text().toUInt());
    // Called last, so the page's values are already in the tree when the base class receives the
    // request to save the document.
    FeatureSheet::saveXml(element, saveDocument);
}

void HexEditorSheet::resetDefaults()
{
    selectByText(cboHexFontFamilies, defaultFamily());
    selectByData(cboHexFontSize, kDefaultSize);
    chkHexUseHexOffset->setChecked(false);
    // These two marks mirror kDefaultColumns, and the scroll values below repeat the fallbacks in
    // loadXml; change them together.
    chkHexShowASCII->setChecked(true);
    chkHexShowUnicode->setChecked(false);
    selectByData(cboBytesPerLine, kDefaultBytes);
    txtHexScrollLines->setText(QStringLiteral("3"));
    txtHexScrollPages->setText(QStringLiteral("1"));
}
