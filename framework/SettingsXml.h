#pragma once

// The settings document: one XML file with the root "settings", one child per
// component. Components reach their element through SettingsXmlElement and
// take part in loading and saving through IPersistenceXML.

#include <QColor>
#include <QDomDocument>
#include <QList>
#include <QObject>
#include <QRecursiveMutex>
#include <QStringList>
#include <QVariant>

class SettingsXml;

// Key of one value: the attribute (or child element) name and its default.
template <typename T>
struct XmlAttribute {
    QString name;
    T defaultValue;
};

// "init" of "storages": which kinds of disks are enumerated. One key for the
// preferences page and the node tree, so a program that changes its default
// (the editor enables virtual disks) changes it for both.
XmlAttribute<quint32>& StorageInitKey();

class SettingsXmlElement {
public:
    SettingsXmlElement() = default;
    SettingsXmlElement(const QDomElement& element, SettingsXml* document);

    bool isNull() const { return m_element.isNull(); }
    QDomElement element() const { return m_element; }
    SettingsXml* document() const { return m_document; }
    QString tagName() const { return m_element.tagName(); }

    SettingsXmlElement child(const QString& tag) const;
    SettingsXmlElement appendChild(const QString& tag) const;
    SettingsXmlElement prependChild(const QString& tag) const;
    void prependElement(const QDomElement& element) const;
    bool hasChild(const QString& tag) const;
    SettingsXmlElement childByPath(const QString& path) const;
    SettingsXmlElement childByAttribute(const QString& tag, const QString& attribute, const QString& value,
                                        bool create) const;
    SettingsXmlElement childById(const QString& tag, const QString& value, bool create) const;
    SettingsXmlElement findById(const QString& value) const;
    QList<SettingsXmlElement> children() const;
    QList<SettingsXmlElement> allChildren() const;
    QStringList textsByTag(const QString& tag) const;

    QString text() const;
    void setText(const QString& text) const;
    void setChildTexts(const QString& tag, const QStringList& texts) const;
    void setHexText(const QByteArray& bytes) const;
    QByteArray hexTextToBytes() const;
    QByteArray readHex(const QString& tag) const;
    void writeIntList(const QString& tag, const QList<int>& numbers) const;
    QList<int> readIntList(const XmlAttribute<QList<int>>& key) const;
    QString readChildText(const XmlAttribute<QString>& key) const;
    QString readPath(const XmlAttribute<QString>& key) const;

    QString readString(const XmlAttribute<QString>& key) const;
    quint8 readUInt8(const XmlAttribute<quint8>& key) const;
    quint16 readUInt16(const XmlAttribute<quint16>& key) const;
    qint32 readInt(const XmlAttribute<qint32>& key) const;
    quint32 readUInt(const XmlAttribute<quint32>& key) const;
    quint64 readUInt64(const XmlAttribute<quint64>& key) const;
    bool readBool(const XmlAttribute<bool>& key) const;

    void writeAttribute(const QString& name, const QVariant& value) const;
    void removeAttribute(const QString& name) const;
    void removeChild(const SettingsXmlElement& child) const;
    void removeChildren(const QString& tag) const;
    void removeLastChild() const;
    void clear(bool withAttributes) const;
    void save() const;

private:
    // A handle is a value: copies and const handles still change the one DOM.
    mutable QDomElement m_element;
    mutable QDomNode m_node;
    SettingsXml* m_document = nullptr;
};

class SettingsXml : public QObject {
    Q_OBJECT
public:
    // The process-wide "settings-ondrel.xml" beside the executable; null once
    // the program's static objects are being destroyed.
    static SettingsXml* instance();

    explicit SettingsXml(const QString& path);
    ~SettingsXml() override;

    // Writes the whole document to its file, atomically.
    bool save();
    SettingsXmlElement root();
    SettingsXmlElement rootChild(const QString& tag);
    SettingsXmlElement childElement(QDomNode node, const QString& tag);
    void removeChildElements(QDomNode node, const QString& tag);

    QDomDocument& domDocument() { return m_document; }
    // Held by every handle operation and by save(); a caller that holds it
    // makes several steps one.
    QRecursiveMutex& mutex() { return m_mutex; }
    QString path() const { return m_path; }

private:
    // What the file holds, as far as this object last read or wrote it.
    struct OnDisk {
        QByteArray content;   // canonical(), empty when unknown
        QByteArray bytes;     // the file as it was then
    };

    void load();
    // An empty document, written to the file and read back.
    void loadEmpty();
    bool writeEmptyDocument();
    // Copies the file to "<file>.bak"; false when it could not.
    bool keepBackup();
    // The document's content with attributes in name order and without the
    // layout: QDom writes attributes in an order that changes from run to run.
    static QByteArray canonical(const QDomNode& node);
    void rememberDisk(const QByteArray& content, const QByteArray& bytes);
    bool diskHolds(const QByteArray& content) const;

    QDomDocument m_document;
    QRecursiveMutex m_mutex;
    QString m_path;
    OnDisk m_disk;
};

class IPersistenceXML {
public:
    virtual ~IPersistenceXML() = default;
    virtual void save();
    virtual void saveXml(SettingsXmlElement root, bool saveDocument) = 0;
    virtual void load();
    virtual void loadXml(SettingsXmlElement root) = 0;
    virtual void resetDefaults() {}
};

// Parses a read-only XML file (themes and the like); an empty document when it
// cannot be opened or parsed, or nests deeper than kMaxXmlDepth.
QDomDocument loadXmlResource(const QString& path);

// The program's own XML files (settings, themes) nest a few levels; QDom
// reads and writes a document recursively and ends the program on one nested
// some ten thousand deep. Deeper than this a file is not taken.
constexpr int kMaxXmlDepth = 32;
// The deepest element nesting of an XML text, read without building it; it
// stops counting past limit. -1 when the text is not well-formed that far.
int xmlDepth(const QByteArray& bytes, int limit);
