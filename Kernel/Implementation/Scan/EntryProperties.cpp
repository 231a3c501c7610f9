// An entry's properties come from the catalogue's property readers, which sit
// above the volumes; the entry only hands them its data.

#include "CEntry.h"

#include "Scan/FileTypes.h"
#include "Volumes/CEntryHandle.h"

namespace {

// Reads an entry's data for the property parsers.
class EntryReader : public FileTypesBase {
public:
    EntryReader(CEntry* entry, quint64 size) : m_entry(entry), m_size(size) {}
    bool Read(quint64 offset, quint32 length, char* buffer, bool* failed) override
    {
        // Bytes past the entry's end are absent, whatever the handle would give.
        if (offset > m_size || length > m_size - offset) {
            if (failed)
                *failed = true;
            return true;
        }
        int error = 0;
        const bool ok = m_entry->ReadData(offset, length, buffer, &error);
        if (failed)
            *failed = error != 0;
        return ok;
    }

private:
    CEntry* m_entry;
    quint64 m_size;
};

} // namespace

void CEntry::GetInternalProperties(QStringList* names, QVector<QVariant>* values, const QVector<int>* parsers)
{
    names->clear();
    values->clear();
    if (GetAttributes() & AttrDirectory)
        return;
    QVector<int> list;
    if (parsers && !parsers->isEmpty()) {
        list = *parsers;
    } else {
        list = ExtensionParsers(GetExtension());
        if (list.isEmpty())
            return;
    }
    EntryReader reader(this, m_size);
    GetFileTypeProperties(m_size, &reader, list, names, values);
    if (m_handle)
        m_handle->DropCache();
}
