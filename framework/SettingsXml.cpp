/*
 * Holds the program's settings as one QDom tree, hands out light handles to its elements, and
 * writes the tree back when the disk does not already hold the same content. SettingsXml owns the
 * tree, a recursive mutex and a record of what the file last contained; DocumentLock takes that
 * mutex for the length of a handle operation. Loading keeps a copy of a broken file before
 * replacing it. Where the file must be left alone the tree stays without a root element, and save
 * then refuses to write. IPersistenceXML objects exchange their data through the root handle.
 */
#include "SettingsXml.h"

#include "ApplicationIdentity.h"
#include "ApplicationLog.h"
#include "Paths.h"
#include "platform/FrameworkPlatform.h"

#include "Kernel/KernelPlatform.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTextStream>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <atomic>
#include <memory>

// ---------------------------------------------------------------------------
// SettingsXmlElement

namespace {
// Element names come from callers, some of them from what the user opened (a
// view keyed by a file name such as "notes.txt[13]"). A name XML does not allow
// would be written as it stands and make the whole file unreadable at the next
// start, so such characters are written as "_xHHHH_". Valid names stay as they are.
QString xmlName(const QString& tag)
{
    // The number is the UTF-16 code unit in four hex digits: "notes.txt[13]" becomes
    // "notes.txt_x005B_13_x005D_". A character made of two surrogates gets two such groups, since
    // neither half counts as a letter.
    QString name;
    name.reserve(tag.size());
    for (int i = 0; i < tag.size(); ++i) {
        const QChar c = tag.at(i);
        const ushort u = c.unicode();
        // Below 0xC0 only the listed ASCII characters pass, because a few signs there count as
        // letters for Qt but not for XML.
        const bool start = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '_' || u == ':' ||
                           (u >= 0xC0 && c.isLetter());
        const bool inner = start || (u >= '0' && u <= '9') || u == '-' || u == '.';
        // Digits, '-' and '.' may not open a name, so "7zip" becomes "_x0037_zip" while "zip7"
        // stays as it is.
        if (i == 0 ? start : inner)
            name += c;
        else
            name += QStringLiteral("_x") + QString::number(u, 16).toUpper().rightJustified(4, QLatin1Char('0')) +
                    QLatin1Char('_');
    }
    // An empty tag still needs a legal name.
    return name.isEmpty() ? QStringLiteral("_") : name;
}

// Every handle operation holds its document's lock: even a read may create a
// child element, and a save on another thread walks the whole document.
class DocumentLock {
public:
    // A handle without a document, such as a default-constructed one, has no mutex, and the lock
    // then does nothing.
    explicit DocumentLock(SettingsXml* document) : m_mutex(document ? &document->mutex() : nullptr)
    {
        if (m_mutex)
            m_mutex->lock();
    }
    ~DocumentLock()
    {
        if (m_mutex)
            m_mutex->unlock();
    }
    // A copy would unlock the same mutex a second time.
    DocumentLock(const DocumentLock&) = delete;
    DocumentLock& operator=(const DocumentLock&) = delete;

private:
    // Recursive because operations nest: setChildTexts holds the lock while it calls appendChild
    // and setText, which lock again. A plain mutex would deadlock there.
    QRecursiveMutex* m_mutex;
};
}

// QDom classes are references to shared nodes, so m_element and m_node are two views of one
// element, and a change through either shows in both.
SettingsXmlElement::SettingsXmlElement(const QDomElement& element, SettingsXml* document)
    : m_element(element), m_node(element), m_document(document)
{
}

// Finds or creates, so merely asking for a child can change the tree; use hasChild to test for
// one. Only direct children are searched. A null handle gives a null handle back, which lets calls
// be chained without checks in between.
SettingsXmlElement SettingsXmlElement::child(const QString& tag) const
{
    const DocumentLock lock(m_document);
    if (m_element.isNull())
        return SettingsXmlElement();
    QDomElement found = m_element.firstChildElement(xmlName(tag));
    if (found.isNull()) {
        found = m_element.ownerDocument().createElement(xmlName(tag));
        m_node.appendChild(found);
    }
    return SettingsXmlElement(found, m_document);
}

// Does not look for an existing element, so repeated calls with one tag build a list of siblings.
SettingsXmlElement SettingsXmlElement::appendChild(const QString& tag) const
{
    const DocumentLock lock(m_document);
    if (m_element.isNull())
        return SettingsXmlElement();
    QDomElement created = m_element.ownerDocument().createElement(xmlName(tag));
    m_node.appendChild(created);
    return SettingsXmlElement(created, m_document);
}

SettingsXmlElement SettingsXmlElement::prependChild(const QString& tag) const
{
    const DocumentLock lock(m_document);
    if (m_element.isNull())
        return SettingsXmlElement();
    QDomElement created = m_element.ownerDocument().createElement(xmlName(tag));
    // With no children yet, firstChild is null and QDom inserts the new element as the first one.
    m_node.insertBefore(created, m_node.firstChild());
    return SettingsXmlElement(created, m_document);
}

// QDom moves a node that already has a parent, so an element taken from elsewhere in the tree
// leaves its old place.
void SettingsXmlElement::prependElement(const QDomElement& element) const
{
    const DocumentLock lock(m_document);
    if (!m_element.isNull())
        m_node.insertBefore(element, m_node.firstChild());
}

bool SettingsXmlElement::hasChild(const QString& tag) const
{
    const DocumentLock lock(m_document);
    return !m_element.isNull() && !m_element.firstChildElement(xmlName(tag)).isNull();
}

// Walks the path and creates the missing steps. A part that names the element already reached is
// skipped, so on the root "settings" both "settings/view" and "view" lead to the same child.
SettingsXmlElement SettingsXmlElement::childByPath(const QString& path) const
{
    const DocumentLock lock(m_document);
    SettingsXmlElement current = *this;
    for (const QString& part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        // The tree stores escaped names, so the part is escaped before it is compared.
        if (current.tagName() != xmlName(part))
            current = current.child(part);
    }
    return current;
}

// The tag decides how far the search goes: an empty tag looks at direct children of any name, a
// given tag at descendants of any depth. An element created here is a direct child in either case.
SettingsXmlElement SettingsXmlElement::childByAttribute(const QString& tag, const QString& attribute,
                                                        const QString& value, bool create) const
{
    const DocumentLock lock(m_document);
    if (m_element.isNull())
        return SettingsXmlElement();
    if (tag.isEmpty()) {
        for (QDomNode n = m_element.firstChild(); !n.isNull(); n = n.nextSibling()) {
            if (n.isComment() || !n.isElement())
                continue;
            const QDomElement e = n.toElement();
            // attribute() returns an empty string for a missing attribute, so without hasAttribute
            // a search for an empty value would match elements that lack it.
            if (e.hasAttribute(attribute) && e.attribute(attribute) == value)
                return SettingsXmlElement(e, m_document);
        }
    } else {
        const QDomNodeList list = m_element.elementsByTagName(xmlName(tag));
        for (int i = 0; i < list.size(); ++i) {
            const QDomElement e = list.at(i).toElement();
            if (e.hasAttribute(attribute) && e.attribute(attribute) == value)
                return SettingsXmlElement(e, m_document);
        }
    }
    if (!create)
        return SettingsXmlElement();
    SettingsXmlElement created = appendChild(tag);
    created.writeAttribute(attribute, value);
    return created;
}

SettingsXmlElement SettingsXmlElement::childById(const QString& tag, const QString& value, bool create) const
{
    const DocumentLock lock(m_document);
    return childByAttribute(tag, QStringLiteral("id"), value, create);
}

// Searches the direct children whatever their tag, and leaves the tree unchanged when nothing
// matches.
SettingsXmlElement SettingsXmlElement::findById(const QString& value) const
{
    const DocumentLock lock(m_document);
    return childByAttribute(QString(), QStringLiteral("id"), value, false);
}

// Leaves out comments only. A text node does not convert to an element and appears as a null
// handle, so callers should check isNull on the entries.
QList<SettingsXmlElement> SettingsXmlElement::children() const
{
    const DocumentLock lock(m_document);
    QList<SettingsXmlElement> result;
    for (QDomNode n = m_element.firstChild(); !n.isNull(); n = n.nextSibling()) {
        if (!n.isComment())
            result << SettingsXmlElement(n.toElement(), m_document);
    }
    return result;
}

// One entry for each DOM child, comments included, so positions match those in the tree; nodes
// that are not elements come as null handles.
QList<SettingsXmlElement> SettingsXmlElement::allChildren() const
{
    const DocumentLock lock(m_document);
    QList<SettingsXmlElement> result;
    for (QDomNode n = m_element.firstChild(); !n.isNull(); n = n.nextSibling())
        result << SettingsXmlElement(n.toElement(), m_document);
    return result;
}

// Collects from descendants of any depth in document order, unlike child and hasChild.
QStringList SettingsXmlElement::textsByTag(const QString& tag) const
{
    const DocumentLock lock(m_document);
    QStringList result;
    if (m_element.isNull())
        return result;
    const QDomNodeList list = m_element.elementsByTagName(xmlName(tag));
    for (int i = 0; i < list.size(); ++i)
        result << list.at(i).toElement().text();
    return result;
}

QString SettingsXmlElement::text() const
{
    const DocumentLock lock(m_document);
    return m_element.text();
}

// Replaces the whole content, child elements included; attributes stay.
void SettingsXmlElement::setText(const QString& text) const
{
    const DocumentLock lock(m_document);
    if (m_element.isNull())
        return;
    while (!m_node.firstChild().isNull())
        m_node.removeChild(m_node.firstChild());
    m_node.appendChild(m_element.ownerDocument().createTextNode(text));
}

// Removes all children, not just those called tag, so the element should hold nothing but this
// list. An empty list leaves it empty.
void SettingsXmlElement::setChildTexts(const QString& tag, const QStringList& texts) const
{
    const DocumentLock lock(m_document);
    if (m_element.isNull())
        return;
    while (!m_node.firstChild().isNull())
        m_node.removeChild(m_node.firstChild());
    for (const QString& text : texts)
        appendChild(tag).setText(text);
}

// Two lower-case digits for each byte: 0x0A 0xFF is stored as "0aff".
void SettingsXmlElement::setHexText(const QByteArray& bytes) const
{
    const DocumentLock lock(m_document);
    setText(QString::fromLatin1(bytes.toHex()));
}

QByteArray SettingsXmlElement::hexTextToBytes() const
{
    const DocumentLock lock(m_document);
    // fromHex skips characters that are not hex digits, so line breaks or spaces in a hand-edited
    // file do no harm.
    return QByteArray::fromHex(text().toLatin1());
}

// Looks without creating. A missing child and an empty one both give an empty array.
QByteArray SettingsXmlElement::readHex(const QString& tag) const
{
    const DocumentLock lock(m_document);
    const QDomElement found = m_element.firstChildElement(xmlName(tag));
    return found.isNull() ? QByteArray() : QByteArray::fromHex(found.text().toLatin1());
}

// Each number is followed by a bar, so 3 and 7 become "3|7|". readIntList skips empty parts, which
// keeps the last bar from adding a zero.
void SettingsXmlElement::writeIntList(const QString& tag, const QList<int>& numbers) const
{
    const DocumentLock lock(m_document);
    QString text;
    for (int n : numbers)
        text += QString::number(n) + QLatin1Char('|');
    child(tag).setText(text);
}

QList<int> SettingsXmlElement::readIntList(const XmlAttribute<QList<int>>& key) const
{
    const DocumentLock lock(m_document);
    const QDomElement found = m_element.firstChildElement(xmlName(key.name));
    // The default stands in for a missing element only; a list saved empty reads back empty. A
    // part that is not a number counts as 0.
    if (found.isNull())
        return key.defaultValue;
    QList<int> result;
    for (const QString& part : found.text().split(QLatin1Char('|'), Qt::SkipEmptyParts))
        result << part.toInt();
    return result;
}

QString SettingsXmlElement::readChildText(const XmlAttribute<QString>& key) const
{
    const DocumentLock lock(m_document);
    if (m_document) {
        const QDomElement found = m_element.firstChildElement(xmlName(key.name));
        // Empty text counts as missing here, whereas readPath accepts an empty element as the
        // stored value.
        if (!found.isNull() && !found.text().isEmpty())
            return found.text();
    }
    return key.defaultValue;
}

QString SettingsXmlElement::readPath(const XmlAttribute<QString>& key) const
{
    const DocumentLock lock(m_document);
    QString text = key.defaultValue;
    if (m_document) {
        const QDomElement found = m_element.firstChildElement(xmlName(key.name));
        if (!found.isNull())
            text = found.text();
    }
    // Macros are expanded in the default as well as in stored text.
    return expandPathMacros(text);
}

QString SettingsXmlElement::readString(const XmlAttribute<QString>& key) const
{
    const DocumentLock lock(m_document);
    return m_element.hasAttribute(key.name) ? m_element.attribute(key.name) : key.defaultValue;
}

// The default applies only when the attribute is absent. Text that is not a plain decimal number,
// such as "0x38", reads as 0, and the same goes for the other numeric readers below.
quint8 SettingsXmlElement::readUInt8(const XmlAttribute<quint8>& key) const
{
    if (!m_element.hasAttribute(key.name))
        return key.defaultValue;
    return quint8(m_element.attribute(key.name).toUInt(nullptr, 10));
}

quint16 SettingsXmlElement::readUInt16(const XmlAttribute<quint16>& key) const
{
    if (!m_element.hasAttribute(key.name))
        return key.defaultValue;
    return quint16(m_element.attribute(key.name).toUInt(nullptr, 10));
}

qint32 SettingsXmlElement::readInt(const XmlAttribute<qint32>& key) const
{
    if (!m_element.hasAttribute(key.name))
        return key.defaultValue;
    return m_element.attribute(key.name).toInt(nullptr, 10);
}

quint32 SettingsXmlElement::readUInt(const XmlAttribute<quint32>& key) const
{
    if (!m_element.hasAttribute(key.name))
        return key.defaultValue;
    return m_element.attribute(key.name).toUInt(nullptr, 10);
}

quint64 SettingsXmlElement::readUInt64(const XmlAttribute<quint64>& key) const
{
    if (!m_element.hasAttribute(key.name))
        return key.defaultValue;
    return m_element.attribute(key.name).toULongLong(nullptr, 10);
}

bool SettingsXmlElement::readBool(const XmlAttribute<bool>& key) const
{
    const DocumentLock lock(m_document);
    if (!m_element.hasAttribute(key.name))
        return key.defaultValue;
    // Matches exactly what writeAttribute stores for a true value; "True" and "1" read as false.
    return m_element.attribute(key.name) == QLatin1String("true");
}

// Chooses the text form by the variant's type, and the readers depend on these forms. Changing one
// makes values in existing files unreadable.
void SettingsXmlElement::writeAttribute(const QString& name, const QVariant& value) const
{
    const DocumentLock lock(m_document);
    if (m_element.isNull())
        return;
    QString text;
    switch (int(value.type())) {
    case QMetaType::QColor: {
        const QColor color = value.value<QColor>();
        if (!color.isValid())
            text = QStringLiteral("None");
        else
            text = color.name(color.alpha() == 255 ? QColor::HexRgb : QColor::HexArgb);
        break;
    }
    case QMetaType::QDate:
        // Milliseconds from the epoch to local midnight, so one calendar day gives different
        // numbers in different time zones.
        text = QString::number(value.toDate().startOfDay().toMSecsSinceEpoch());
        break;
    case QMetaType::QDateTime:
        text = QString::number(value.toDateTime().toMSecsSinceEpoch());
        break;
    case QMetaType::Bool:
        text = value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
        break;
    default:
        text = value.toString();
    }
    m_element.setAttribute(name, text);
}

void SettingsXmlElement::removeAttribute(const QString& name) const
{
    const DocumentLock lock(m_document);
    if (!m_element.isNull())
        m_element.removeAttribute(name);
}

// QDom removes only a direct child of this node; a handle from elsewhere in the tree changes
// nothing.
void SettingsXmlElement::removeChild(const SettingsXmlElement& child) const
{
    const DocumentLock lock(m_document);
    if (!m_element.isNull() && !child.isNull())
        m_node.removeChild(child.m_element);
}

void SettingsXmlElement::removeChildren(const QString& tag) const
{
    const DocumentLock lock(m_document);
    if (m_document)
        m_document->removeChildElements(m_node, tag);
    else if (!m_element.isNull()) {
        QDomElement e = m_element.firstChildElement(xmlName(tag));
        while (!e.isNull()) {
            // Fetched before the removal, because a detached element no longer has siblings.
            QDomElement next = e.nextSiblingElement(xmlName(tag));
            m_node.removeChild(e);
            e = next;
        }
    }
}

void SettingsXmlElement::removeLastChild() const
{
    const DocumentLock lock(m_document);
    // Trailing text or a trailing comment blocks the removal, since the last node is then not an
    // element.
    if (!m_element.isNull() && m_node.lastChild().isElement())
        m_node.removeChild(m_node.lastChild());
}

void SettingsXmlElement::clear(bool withAttributes) const
{
    const DocumentLock lock(m_document);
    if (m_element.isNull())
        return;
    while (!m_node.firstChild().isNull())
        m_node.removeChild(m_node.firstChild());
    if (withAttributes) {
        const QDomNamedNodeMap attributes = m_element.attributes();
        // The map is a live view of the element. Removing while stepping through it by index would
        // skip entries, so the names are collected first.
        QStringList names;
        for (int i = 0; i < attributes.count(); ++i)
            names << attributes.item(i).nodeName();
        for (const QString& name : names)
            m_element.removeAttribute(name);
    }
}

// Writes the whole document, not just this element, and drops the result.
void SettingsXmlElement::save() const
{
    const DocumentLock lock(m_document);
    if (m_document)
        m_document->save();
}

// ---------------------------------------------------------------------------
// SettingsXml

namespace {
// Has no destructor to run, so it can still be read after the holder below has been destroyed at
// exit.
std::atomic<bool> g_settingsGone{false};

struct SettingsHolder {
    std::unique_ptr<SettingsXml> document;
    SettingsHolder()
    {
        const QString path = QDir(Platform::programPaths().settingsFolder())
                                 .absoluteFilePath(ApplicationIdentity::settingsFileName);
        // The user's configuration folder may not exist yet.
        makeParentPath(path);
        document.reset(new SettingsXml(normalizePath(path)));
    }
    // The body runs before the member is destroyed, so instance already returns null while the
    // document is going away.
    ~SettingsHolder() { g_settingsGone = true; }
};
}

// Creates and loads the settings on the first call. Late in program exit the result is null, so
// code that may run from static destructors has to check it.
SettingsXml* SettingsXml::instance()
{
    if (g_settingsGone)
        return nullptr;
    static SettingsHolder holder;
    return holder.document.get();
}

SettingsXml::SettingsXml(const QString& path) : m_path(path)
{
    load();
}

SettingsXml::~SettingsXml() = default;

// Counts nesting with a stream reader, which builds no tree: "<a><b/></a>" gives 2. It stops at
// the first element beyond the limit and returns that depth. Malformed input gives -1, which
// passes the callers' depth test and leaves the error, with line and column, to setContent.
int xmlDepth(const QByteArray& bytes, int limit)
{
    QXmlStreamReader reader(bytes);
    int depth = 0;
    int deepest = 0;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            deepest = qMax(deepest, ++depth);
            if (deepest > limit)
                return deepest;
        } else if (token == QXmlStreamReader::EndElement) {
            --depth;
        }
    }
    return reader.hasError() ? -1 : deepest;
}

void SettingsXml::load()
{
    // A named pipe there would hold the start until something wrote to it;
    // like an unreadable file, what is no file is neither read nor replaced.
    QString what;
    if (!Platform::IsPlainFile(m_path, &what)) {
        ApplicationLog::log(tr("Settings file '%1' cannot be read: %2").arg(m_path, what), 4, 0x210);
        // Without a root element save returns false, which is what keeps the file on disk from
        // being overwritten.
        m_document.clear();
        return;
    }
    QFile file(m_path);
    if (file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        QString error;
        int line = 0;
        int column = 0;
        const QByteArray bytes = file.readAll();
        file.close();
        // Refused before QDom sees it, as a file it cannot parse is.
        if (xmlDepth(bytes, kMaxXmlDepth) > kMaxXmlDepth) {
            ApplicationLog::log(
                tr("Settings file '%1' nests deeper than %2 levels: it is not read").arg(m_path).arg(kMaxXmlDepth), 4,
                0x210);
            if (keepBackup())
                loadEmpty();
            return;
        }
        // The false turns namespace processing off, so a name with a colon stays one plain name.
        const bool parsed = m_document.setContent(bytes, false, &error, &line, &column);
        if (parsed) {
            rememberDisk(canonical(m_document), bytes);
            ApplicationLog::log(tr("Application settings file accessed: '%1'").arg(m_path), 0, 0x240);
            return;
        }
        ApplicationLog::log(tr("Error parsing settings file '%1' (Line: %2, column: %3)").arg(m_path).arg(line).arg(column),
                            4, 0x210);
        // Without a copy kept, the file stays as it is and nothing is saved over it.
        if (!keepBackup()) {
            m_document.clear();
            return;
        }
    } else if (file.exists()) {
        // Present but unreadable: never overwrite what we cannot keep a copy of.
        ApplicationLog::log(tr("Settings file '%1' cannot be read: %2").arg(m_path, file.errorString()), 4, 0x210);
        m_document.clear();
        return;
    }
    // Reached when there is no file yet, or when a file that did not parse has been copied aside.
    loadEmpty();
}

// Reads back what was just written instead of building the tree in memory, so the record of the
// disk starts from the file's actual content.
void SettingsXml::loadEmpty()
{
    if (writeEmptyDocument())
        ApplicationLog::log(tr("Application settings file created: '%1'").arg(m_path), 0, 0x240);
    m_document.clear();
    QFile again(m_path);
    if (again.open(QIODevice::ReadOnly | QIODevice::Text)) {
        const QByteArray bytes = again.readAll();
        if (m_document.setContent(bytes, false))
            rememberDisk(canonical(m_document), bytes);
    }
}

bool SettingsXml::keepBackup()
{
    const QString backup = m_path + QStringLiteral(".bak");
    // QFile::copy does not overwrite, so an earlier backup has to go first; only the latest one is
    // kept.
    QFile::remove(backup);
    if (QFile::copy(m_path, backup)) {
        ApplicationLog::log(tr("The unreadable settings file has been kept as '%1'").arg(backup), 2, 0x240);
        return true;
    }
    ApplicationLog::log(tr("The unreadable settings file cannot be kept as '%1': it is left as it is").arg(backup), 4,
                        0x210);
    return false;
}

bool SettingsXml::writeEmptyDocument()
{
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    QXmlStreamWriter writer(&file);
    writer.setAutoFormatting(true);
    writer.writeStartDocument();
    writer.writeStartElement(QStringLiteral("settings"));
    writer.writeEndElement();
    writer.writeEndDocument();
    // If the writer failed, commit is not reached and QSaveFile throws its temporary file away,
    // leaving the target untouched.
    return !writer.hasError() && file.commit();
}

// Goes from cheap to costly: compare with the remembered content, then with the bytes of the file,
// and write only if both differ. True means the disk holds the current settings, whether or not
// anything was written.
bool SettingsXml::save()
{
    QMutexLocker lock(&m_mutex);
    if (m_document.documentElement().isNull())
        return false;
    // Many changes save settings that are already on disk (the program saves
    // several times while it starts): each write would cost a flush to disk.
    const QByteArray content = canonical(m_document);
    if (diskHolds(content))
        return true;
    QByteArray bytes;
    {
        QTextStream stream(&bytes, QIODevice::WriteOnly);
        stream.setCodec("UTF-8");
        m_document.save(stream, 4, QDomNode::EncodingFromDocument);
        stream.flush();
        if (stream.status() != QTextStream::Ok)
            return false;
    }
    QFile current(m_path);
    // The record may be missing or outdated while the file is already right; then only the record
    // is renewed.
    if (current.size() == bytes.size() && current.open(QIODevice::ReadOnly) && current.readAll() == bytes) {
        rememberDisk(content, bytes);
        return true;
    }
    // Written beside the file and renamed over it, so a crash keeps the old one.
    QSaveFile file(m_path);
    // A short write counts as a failure, and without the commit the old file remains.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return false;
    // Recorded only after the commit. Done earlier, a failed write could make the next save
    // believe the disk is up to date.
    rememberDisk(content, bytes);
    return true;
}

// Builds a text used for comparison and never written to the file. Two trees that differ only in
// attribute order or indentation give the same result. It calls itself once per nesting level, so
// the depth limit at loading also limits the stack used for a loaded tree.
QByteArray SettingsXml::canonical(const QDomNode& node)
{
    QByteArray out;
    for (QDomNode child = node.firstChild(); !child.isNull(); child = child.nextSibling()) {
        if (child.isElement()) {
            const QDomElement element = child.toElement();
            const QDomNamedNodeMap map = element.attributes();
            QVector<QPair<QString, QString>> attributes;
            for (int i = 0; i < map.count(); ++i) {
                const QDomAttr attribute = map.item(i).toAttr();
                attributes.append({attribute.name(), attribute.value()});
            }
            // QDom keeps attributes in a hash without a fixed order. Sorted, y="2" x="1" and x="1"
            // y="2" both come out with x first.
            std::sort(attributes.begin(), attributes.end());
            out += '<' + element.tagName().toUtf8();
            // Escaping keeps a quote or angle bracket in a value from looking like markup, so
            // different trees do not end up as the same text.
            for (const auto& attribute : qAsConst(attributes))
                out += ' ' + attribute.first.toUtf8() + "=\"" + attribute.second.toHtmlEscaped().toUtf8() + '"';
            out += '>' + canonical(child) + "</" + element.tagName().toUtf8() + '>';
        } else if (child.isText() || child.isCDATASection()) {
            // Space between elements is layout, and reading drops it anyway.
            const QString text = child.nodeValue();
            if (!text.trimmed().isEmpty())
                out += text.toHtmlEscaped().toUtf8();
        } else {
            // Comments, declarations and the like carry their node type, so a change in them
            // counts too: a comment "hi" becomes "<?8 #comment hi?>".
            out += "<?" + QByteArray::number(int(child.nodeType())) + ' ' + child.nodeName().toUtf8() + ' ' +
                   child.nodeValue().toHtmlEscaped().toUtf8() + "?>";
        }
    }
    return out;
}

// Both forms are needed: content tells whether the tree has changed, bytes whether the file has.
void SettingsXml::rememberDisk(const QByteArray& content, const QByteArray& bytes)
{
    m_disk.content = content;
    m_disk.bytes = bytes;
}

bool SettingsXml::diskHolds(const QByteArray& content) const
{
    // Empty content means nothing has been recorded yet.
    if (m_disk.content.isEmpty() || content != m_disk.content)
        return false;
    // Changed by someone else since: written again.
    QFile file(m_path);
    // The size is compared first, so a file that has clearly changed is not read.
    return file.size() == m_disk.bytes.size() && file.open(QIODevice::ReadOnly) && file.readAll() == m_disk.bytes;
}

// The handle is null when no document could be loaded, and operations on it then do nothing or
// give defaults.
SettingsXmlElement SettingsXml::root()
{
    QMutexLocker lock(&m_mutex);
    return SettingsXmlElement(m_document.documentElement(), this);
}

SettingsXmlElement SettingsXml::rootChild(const QString& tag)
{
    QMutexLocker lock(&m_mutex);
    QDomElement root = m_document.documentElement();
    if (root.isNull()) {
        // No document to hang it in: a detached element whose changes are lost.
        return SettingsXmlElement(m_document.createElement(xmlName(tag)), this);
    }
    // childElement takes the mutex again, which works because it is recursive.
    return childElement(root, tag);
}

// The same find-or-create as SettingsXmlElement::child, for a caller that holds a bare node.
SettingsXmlElement SettingsXml::childElement(QDomNode node, const QString& tag)
{
    QMutexLocker lock(&m_mutex);
    QDomElement found = node.firstChildElement(xmlName(tag));
    if (found.isNull()) {
        found = m_document.createElement(xmlName(tag));
        node.appendChild(found);
    }
    return SettingsXmlElement(found, this);
}

void SettingsXml::removeChildElements(QDomNode node, const QString& tag)
{
    QMutexLocker lock(&m_mutex);
    if (node.isNull())
        return;
    QDomElement e = node.firstChildElement(xmlName(tag));
    while (!e.isNull()) {
        QDomElement next = e.nextSiblingElement(xmlName(tag));
        node.removeChild(e);
        e = next;
    }
}

// ---------------------------------------------------------------------------
// IPersistenceXML

void IPersistenceXML::save()
{
    // After the settings are gone at exit this does nothing. The method itself only passes on the
    // root; SettingsXml::save does the writing to disk.
    if (SettingsXml* settings = SettingsXml::instance())
        saveXml(settings->root(), true);
}

void IPersistenceXML::load()
{
    if (SettingsXml* settings = SettingsXml::instance())
        loadXml(settings->root());
}

// Applies the same file and depth checks as the settings, but creates, backs up and replaces
// nothing. Each failure returns a document without content, so callers test for a root element.
QDomDocument loadXmlResource(const QString& path)
{
    QDomDocument document;
    QString what;
    if (!Platform::IsPlainFile(path, &what)) {
        ApplicationLog::log(QObject::tr("XML resource file cannot be read: %1").arg(what), 4, 0x210);
        return document;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return document;
    const QByteArray bytes = file.readAll();
    if (xmlDepth(bytes, kMaxXmlDepth) > kMaxXmlDepth) {
        ApplicationLog::log(QObject::tr("XML resource file '%1' nests deeper than %2 levels: it is not read")
                                .arg(QDir::toNativeSeparators(path))
                                .arg(kMaxXmlDepth),
                            4, 0x8210);
        return document;
    }
    QString error;
    int line = 0;
    int column = 0;
    if (document.setContent(bytes, false, &error, &line, &column)) {
        ApplicationLog::log(QObject::tr("XML resource file accessed: '%1'").arg(QDir::toNativeSeparators(path)), 0,
                            0x8240);
    } else {
        ApplicationLog::log(QObject::tr("Error parsing XML resource file '%1' (Line: %2, column: %3)")
                                .arg(QDir::toNativeSeparators(path))
                                .arg(line)
                                .arg(column),
                            4, 0x8210);
        // Drops whatever a failed parse may have left, so this case looks like the other failures.
        document.clear();
    }
    return document;
}

// Returns a reference to one shared key, so a caller that changes its default changes it for later
// readers too. Attributes are read as decimal, so the default 0x38 corresponds to the text "56" in
// a file.
XmlAttribute<quint32>& StorageInitKey()
{
    static XmlAttribute<quint32> key{QStringLiteral("init"), 0x38};
    return key;
}
