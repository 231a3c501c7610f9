#pragma once

// One disk image as the program describes it: the files that hold its data,
// read one after the other, the range of the source disk they hold, the disk's
// geometry, the image kind, compression, checksum and descriptive texts. It is
// stored beside an image as an ini descriptor (".dim") or in its XML form
// (".xdim", or any element of a settings document), and shown as the
// "Disk Image Info" tree.

#include "Property.h"
#include "SettingsXml.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QMap>
#include <QSet>
#include <QStringList>

class NodeDevice;

namespace DiskImages {

class Descriptor : public IPersistenceXML, public IProperty {
    Q_DECLARE_TR_FUNCTIONS(Descriptor)
public:
    // A chunk size that keeps the whole image in one file.
    static constexpr quint64 SingleFile = 0x7FFFFFFFFFFFFFFFull;

    Descriptor();
    // The record of the path; an existing file that is not a descriptor
    // becomes its only image file.
    explicit Descriptor(const QString& path);
    // A new image of the disk, with a descriptor file of its own in the folder;
    // a null disk gives the empty record.
    Descriptor(NodeDevice* disk, const QString& folder);

    // The record an existing file gives, chosen by its suffix. Never writes.
    static Descriptor fromFile(const QString& path);
    // Reads an ini descriptor; throws GenericError when the file is missing.
    void load(const QString& path);
    // Writes an ini descriptor (".dim") or the XML form (".xdim"); other
    // suffixes write nothing. Throws GenericError when nothing can be written.
    void save(const QString& path);

    // The image files in reading order, each an absolute path.
    const QStringList& files() const { return m_files; }
    // Appends one image file: a relative name is taken against the
    // descriptor's folder, and a name that is not found where it points is
    // looked for beside the descriptor. A name already listed is not added.
    void addFile(const QString& name);
    void clearFiles();

    // Records a checksum the image was made or checked with.
    void setChecksum(quint32 value);
    // A key of the image: the first file (else the path) with its separators,
    // blanks and dots made '-'.
    QString normalizedName() const;

    // IPersistenceXML: the element "image" below the one given.
    void saveXml(SettingsXmlElement element, bool saveDocument) override;
    void loadXml(SettingsXmlElement element) override;
    void resetDefaults() override;
    // IProperty: the "Disk Image Info" tree, owned by the caller.
    PropertyItem* properties() override;

    // The value tables of image settings, in ascending key order, and their
    // lookups ("Unknown" for a key that is not in the table).
    static const QMap<quint64, QString>& chunkSizes();
    static const QMap<quint32, QString>& compressionLevels();
    static const QMap<quint32, QString>& imageTypes();
    static const QMap<quint32, QString>& mediaTypes();
    static QString chunkSizeText(quint64 size);
    static QString compressionLevelText(quint32 level);
    static QString imageTypeText(quint32 type);
    static QString mediaTypeText(quint32 type);

    // The descriptor file, or the path of a single image file.
    QString path;
    QString id;
    QString caption;
    QString description;
    // The product and version that wrote the descriptor.
    QString maker;
    QString kernelVersion;
    // The disk the image was made from, as the image's own header names it.
    QString sourceDevice;
    quint64 firstSector = 0;
    quint64 sectorCount = 0;
    quint32 checksum = 0;
    // Whether checksum holds a recorded value: a verification has nothing to
    // compare with otherwise.
    bool hasChecksum = false;
    quint32 bytesPerSector = 512;
    quint32 sectorsPerTrack = 63;
    quint32 tracksPerCylinder = 255;
    // Block size of the compressed format, in sectors.
    quint32 sectorsPerBlock = 0;
    // Block size in bytes handed to the image job; kept in no file.
    quint32 blockSize = 1048576;
    QDateTime created;
    QDateTime validated;
    // When the descriptor file was last rewritten.
    QDateTime updated;
    // A key of imageTypes: the storage kernel's image kinds.
    quint32 imageType = 1;
    // A key of mediaTypes: the storage kernel's device kinds 0 to 4.
    quint32 mediaType = 2;
    // Largest size of one image file in bytes.
    quint64 chunkSize = SingleFile;
    // A key of compressionLevels: 0 raw, 1 to 9 compressed.
    quint8 compression = 0;
    bool valid = false;
    // Why the file could not be read as a descriptor; empty when it could.
    // The tree shows it, so that a damaged file says so where it is looked at.
    QString readError;

private:
    // The settings-document forms stay reachable through the interface only.
    using IPersistenceXML::load;
    using IPersistenceXML::save;

    enum class FileState { Missing, Regular, Other };
    class EntryLooker;
    QString folder() const;
    // looker: one kept over a list of names, or null.
    QString resolve(const QString& name, FileState* state, EntryLooker* looker = nullptr) const;
    void append(const QString& file);
    // Adds a file named by a descriptor's content: only an existing regular
    // file is taken, others are left out with a log line.
    void addListedFile(const QString& name, const QString& source, EntryLooker* looker = nullptr);
    void loadIni(const QString& path);
    void readParamsLayout(const QString& path);
    void readBareLayout(const QString& path);
    void inspectFirstFile();
    void saveIni(const QString& path);
    void saveXmlFile(const QString& path);
    void readXmlFile(const QString& path);

    QStringList m_files;
    QSet<QString> m_listed;
    // The ini descriptor in the current layout this record was read from:
    // saving back there updates it, anything else is written whole.
    QString m_readFrom;
};

}
