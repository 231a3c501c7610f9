// Filing of files that the signature search found inside a volume: a folder
// "! Template Found !" under the root, one folder per file type below it, and the
// found files in those, each with a byte-unit handle whose runs are its pieces.

#include "CEntry.h"
#include "CEntryHandle.h"
#include "CVolume.h"

namespace {

// Text longer than 122 characters is cut to 119 and gets three underscores, which makes 122 again,
// so the two constants must stay exactly three apart. The "Found_" prefix, the dot and the
// extension come on top of that length.
const int kMaxNameText = 122;
const int kCutNameText = 119;

void NameEntry(CEntry* entry, const QString& name)
{
    entry->SetRawName(name.utf16(), unsigned(name.size()), false);
}

// Extensions end up in file names; an empty one stays empty.
QString SafeExtension(const QString& extension)
{
    return extension.isEmpty() ? extension : CEntry::MakeSafeFileName(extension);
}

// In pieces, element 0 is the number of further pieces, followed by pairs of start sector and size
// in bytes. All numbers are printed in hex, and starts are turned into bytes. With 512-byte
// sectors, offset 0x100000, size 0x2000 and one piece of 0x800 bytes at sector 4096 give
// "Found_100000-2000,200000-800.jpg" for the extension "jpg".
QString FoundFileName(quint64 byteOffset, quint64 firstSize, const quint64* pieces, quint64 sectorSize,
                      const QString& extension)
{
    QString text = QString::number(byteOffset, 16) + QLatin1Char('-') + QString::number(firstSize, 16);
    const quint64 count = pieces ? pieces[0] : 0;
    for (quint64 i = 0; i < count; ++i) {
        text += QLatin1Char(',') + QString::number(pieces[1 + 2 * i] * sectorSize, 16) + QLatin1Char('-')
                + QString::number(pieces[2 + 2 * i], 16);
        // Past this the text is cut anyway; very long piece lists stop growing it.
        if (text.size() > kMaxNameText)
            break;
    }
    if (text.size() > kMaxNameText)
        text = text.left(kCutNameText) + QStringLiteral("___");
    return QStringLiteral("Found_") + text + QLatin1Char('.') + SafeExtension(extension);
}

} // namespace

// False means either a failure or a file that is already filed. The caller tells them apart by
// *added, which is null after a failure and points to the existing entry for a duplicate. Both
// output pointers may be null.
bool CVolume::AddFoundFile(unsigned typeCount, unsigned typeIndex, const QString& description,
                           const QString& extension, quint64 firstSector, quint64 firstSize, const quint64* pieces,
                           const QString& fileName, const QDateTime& created, quint8* foldersCreated, CEntry** added)
{
    quint8 made = 0;
    if (added)
        *added = nullptr;
    if (foldersCreated)
        *foldersCreated = 0;
    CEntry* root = GetRootEntry();
    if (!root)
        return false;

    // The cached pointer can be empty although the tree already holds the folder, so the root's
    // children are searched for the signature attribute before a new one is made. The name plays
    // no part in this search.
    if (!m_foundFolder) {
        for (int i = 0; i < root->GetChildCount() && !m_foundFolder; ++i) {
            auto* child = static_cast<CEntry*>(root->GetChild(i));
            if (child && (child->GetAttributes() & AttrBySignature))
                m_foundFolder = child;
        }
    }
    if (!m_foundFolder) {
        CEntry* folder = CreateEntry(nullptr);
        if (!folder)
            return false;
        NameEntry(folder, FoundFolderName);
        folder->SetAttributes(FoundFolderAttributes);
        folder->SetStateFlags(FoundFolderStateFlags);
        folder->SetParent(root);
        root->InsertChildFirst(folder);
        folder->CreateChildList();
        CountEntry(folder, None);
        m_foundFolder = folder;
        // A new top folder has no group folders yet, so the slots start over as null. The one
        // extra slot is for type indexes outside the list.
        m_foundGroups = QVector<CEntry*>(int(typeCount) + 1, nullptr);
        ++made;
    }
    // This is needed when the top folder was found in the tree rather than made here, since the
    // slots may then still be missing. Added slots are null, which sends the code below into its
    // search.
    if (m_foundGroups.size() < int(typeCount) + 1)
        m_foundGroups.resize(int(typeCount) + 1);

    // With 40 types, index 3 uses slot 3, while 40 and anything above it share slot 40.
    const int group = int(qMin(typeIndex, typeCount));
    if (!m_foundGroups[group]) {
        // The search compares display names, so this expression must stay the same as the one that
        // names a new group folder below. Two types with equal description and extension end up in
        // one folder.
        const QString name = CEntry::MakeSafeFileName(description + QStringLiteral(" (") + extension + QLatin1Char(')'));
        // After a state load the group folders are not in the slots yet: take the
        // existing one instead of making a second folder of the same name.
        for (int i = 0; i < m_foundFolder->GetChildCount() && !m_foundGroups[group]; ++i) {
            auto* child = static_cast<CEntry*>(m_foundFolder->GetChild(i));
            if (child && (child->GetAttributes() & AttrDirectory) && child->GetDisplayName() == name)
                m_foundGroups[group] = child;
        }
    }
    if (!m_foundGroups[group]) {
        CEntry* folder = CreateEntry(nullptr);
        if (!folder) {
            // The top folder may have been made a moment ago and stays in the tree, so it is
            // reported even though the call fails.
            if (foldersCreated)
                *foldersCreated = made;
            return false;
        }
        NameEntry(folder, CEntry::MakeSafeFileName(description + QStringLiteral(" (") + extension + QLatin1Char(')')));
        folder->SetAttributes(FoundFolderAttributes);
        folder->SetStateFlags(FoundFolderStateFlags);
        folder->SetParent(m_foundFolder);
        m_foundFolder->AddChild(folder);
        folder->CreateChildList();
        CountEntry(folder, None);
        m_foundGroups[group] = folder;
        ++made;
    }
    // The count is handed over before the file itself is dealt with, so the caller learns of new
    // folders even when a duplicate or a failed entry makes the call return false.
    if (foldersCreated)
        *foldersCreated = made;
    CEntry* groupFolder = m_foundGroups[group];

    const quint64 sectorSize = GetSectorSize();
    const quint64 pieceCount = pieces ? pieces[0] : 0;
    quint64 total = firstSize;
    for (quint64 i = 0; i < pieceCount; ++i)
        total += pieces[2 + 2 * i];
    const quint64 byteOffset = firstSector * sectorSize;

    // A duplicate has the same total size and the same first byte on the volume; later pieces are
    // not compared, and only this type's folder is searched. Offset 0 translates to a byte
    // position because found files have byte-unit handles.
    for (int i = 0; i < groupFolder->GetChildCount(); ++i) {
        auto* child = static_cast<CEntry*>(groupFolder->GetChild(i));
        if (child && child->GetTotalSize() == total && child->GetHandle()->TranslateOffset(0) == byteOffset) {
            if (added)
                *added = child;
            return false;
        }
    }

    CEntry* file = CreateEntry(groupFolder);
    if (!file)
        return false;
    quint32 attributes = FoundFileAttributes;
    // Converting to a cluster and back returns the same sector only for a cluster start. With
    // 8-sector clusters counted from sector 0, sector 20 comes back as 16 and sets the flag, while
    // 24 comes back unchanged. One such piece is enough to mark the whole file.
    if (ClusterToSector(SectorToCluster(firstSector)) != firstSector)
        attributes |= AttrNotClustered;
    for (quint64 i = 0; i < pieceCount; ++i)
        if (ClusterToSector(SectorToCluster(pieces[1 + 2 * i])) != pieces[1 + 2 * i])
            attributes |= AttrNotClustered;
    file->SetSize(total);
    file->SetAttributes(attributes);
    file->SetStateFlags(FoundFileStateFlags);

    // Names from file contents become file names on recovery: never a path.
    NameEntry(file, fileName.isEmpty() ? FoundFileName(byteOffset, firstSize, pieces, sectorSize, extension)
                                       : CEntry::MakeSafeFileName(fileName));
    file->SetTimes(created.isValid() ? quint32(created.toSecsSinceEpoch()) : CEntry::kNoTime, 0, 0);
    CountEntry(file, firstSector);

    CEntryHandle* handle = file->GetHandle();
    handle->Clear();
    // A unit shift of 0 makes a unit one byte, so runs can start off a cluster boundary and end at
    // the exact size. The first run must be added before the pieces: run order is file order, and
    // the duplicate check relies on offset 0 being byteOffset. The run sizes add up to the total
    // set as file size.
    handle->SetUnitShift(0);
    handle->AddRun(byteOffset, firstSize);
    for (quint64 i = 0; i < pieceCount; ++i)
        handle->AddRun(pieces[1 + 2 * i] * sectorSize, pieces[2 + 2 * i]);
    if (added)
        *added = file;
    return true;
}
