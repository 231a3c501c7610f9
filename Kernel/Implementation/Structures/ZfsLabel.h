#pragma once

// A ZFS vdev label: 256 KiB, four copies per member (two at the start, two at
// the end). Its first half holds the pool's and the vdev's configuration as a
// packed name-value list (XDR, big-endian), which reads into a flat list of
// full paths ("vdev_tree->children[1]->guid") and values.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

class ByteReader;

constexpr int kZfsLabelBytes = 262144;
constexpr int kZfsLabelListBytes = 131072;   // what the list decoder reads of a label
constexpr int kZfsLabelBlankBytes = 16344;   // zero up to the boot block's trailer magic
constexpr quint64 kZfsTrailerMagic = 0x0210DA7AB10C7A11ull;

class NvList {
public:
    QStringList names;
    QList<QVariant> values;

    // Decodes one packed list from the front of bytes, consuming it up to and
    // including its end marker. Every path starts with prefix. False on a
    // truncated or malformed list; out then holds what came before.
    static bool DecodeXdr(QByteArray* bytes, const QString& prefix, NvList* out);

    // The first entry of that path (case-insensitive): 0 or empty when none.
    quint64 GetUInt64(const QString& name) const;
    QString GetString(const QString& name) const;
    // Replaces the first entry of that path, or appends one.
    void SetUInt64(const QString& name, quint64 value);
    // One more than the largest index i of the paths "prefix[i]..."; 0 when none.
    int CountChildren(const QString& prefix) const;
    // Removes the entries under prefix ("prefix->..." and "prefix[..."), not prefix itself.
    void RemoveTree(const QString& prefix);

private:
    friend bool ZfsParseLabel(const QByteArray& label, NvList* out);
    static bool Decode(const ByteReader& r, size_t* used, const QString& prefix, NvList* out, int depth);
    int IndexOf(const QString& name) const;
};

// The first 131072 bytes of a label: true with its list when the blank space
// is zero, both trailer magics are in place and the list decodes.
bool ZfsParseLabel(const QByteArray& label, NvList* out);

// A label a pool member can be recognised by: version, name, pool and vdev
// GUIDs set and a sector shift from 1 to 15.
bool ZfsLabelIdentifiesMember(const NvList& list);
