// Checks the parsed LVM2 groups and works out where each logical volume's data
// lies and how its pieces combine.

#include "LvmMetadata.h"

#include "KernelEnums.h"

namespace {

// Refuses a product that would not fit 64 bits, tested by division before multiplying. A zero
// factor passes and gives 0, so callers that need a non-zero result test for it themselves.
bool Multiply(quint64 a, quint64 b, quint64* out)
{
    if (b != 0 && a > ~quint64(0) / b)
        return false;
    *out = a * b;
    return true;
}

// The text counts 512-byte units; the volume is read in its own sectors.
bool ToSectors(quint64 units, quint32 sectorSize, quint64* out)
{
    // With 4096-byte sectors, 8192 units are 4194304 bytes and become 1024 sectors, while 4 units
    // are refused because 2048 bytes are no whole sector. The output is written only on success,
    // and since units is passed by value it may be the same variable as the input.
    quint64 bytes = 0;
    if (sectorSize == 0 || !Multiply(units, 512, &bytes) || bytes % sectorSize != 0)
        return false;
    *out = bytes / sectorSize;
    return true;
}

// Turns one parsed group into members, extents, layouts and volumes. Physical volumes are checked
// first, then each logical volume, and only then are layouts built, bottom up, from volumes that
// are already resolved. The parsed group is changed on the way: counts become sectors and area
// starts become indexes. One object therefore serves one group and one Run.
class Assembly {
public:
    Assembly(LvmVolumeGroup& group, quint32 sectorSize, quint64 textEnd, QStringList* invalid)
        : m_group(group), m_sectorSize(sectorSize), m_textEnd(textEnd), m_invalid(invalid)
    {
    }
    bool Run(VolumeManagerGroup* out);

private:
    void CheckPhysicalVolumes();
    void CheckLogicalVolume(int index);
    bool CheckStriped(LvmLogicalVolume& lv, LvmSegment& s);
    bool CheckVolumeAreas(LvmLogicalVolume& lv, LvmSegment& s, bool named);
    void Refuse(LvmLogicalVolume& lv, const QString& item);
    int FindLogicalVolume(const QString& name) const;
    int FindPhysicalVolume(const QString& name) const;
    bool TryResolve(LvmLogicalVolume& lv);
    bool TryResolveSegment(LvmLogicalVolume& lv, LvmSegment& s);
    int AddLayout(int kind, quint64 stripe, const QVector<int>& members);

    LvmVolumeGroup& m_group;
    quint32 m_sectorSize;
    // In bytes, unlike the extent size below, which Run converts to sectors.
    quint64 m_textEnd;
    QStringList* m_invalid;
    quint64 m_extentSize = 0;
    QVector<int> m_pvIndex;   // per physical volume: its member index, -1 when refused
    // Set at the start of Run; the check and resolve steps append to it directly.
    VolumeManagerGroup* m_out = nullptr;
};

void Assembly::Refuse(LvmLogicalVolume& lv, const QString& item)
{
    // The message is stored before the name is cleared because item may be a reference to lv.name
    // itself, as in CheckLogicalVolume. The textName is left alone, so other volumes still find a
    // refused one by name.
    m_invalid->append(item);
    lv.refused = true;
    lv.name.clear();
}

int Assembly::FindLogicalVolume(const QString& name) const
{
    // The search goes by textName because name changes during the checks: it gains log and
    // snapshot suffixes and is emptied on refusal. With duplicates the first one wins.
    for (int i = 0; i < m_group.logicalVolumes.size(); ++i)
        if (!name.isEmpty() && m_group.logicalVolumes[i].textName == name)
            return i;
    return -1;
}

int Assembly::FindPhysicalVolume(const QString& name) const
{
    // Refused physical volumes are passed over, so a segment lying on one is refused in turn. This
    // needs m_pvIndex filled for every physical volume beforehand.
    for (int i = 0; i < m_group.physicalVolumes.size(); ++i)
        if (m_pvIndex[i] >= 0 && m_group.physicalVolumes[i].name == name)
            return i;
    return -1;
}

int Assembly::AddLayout(int kind, quint64 stripe, const QVector<int>& members)
{
    VolumeManagerLayout layout(kind, stripe);
    layout.members = members;
    m_out->layouts.append(layout);
    return LayoutReference(m_out->layouts.size() - 1);
}

void Assembly::CheckPhysicalVolumes()
{
    // The sector size cannot be zero here, since Run has already converted the extent size with
    // it.
    const quint64 textEndSectors = m_textEnd / m_sectorSize;
    for (LvmPhysicalVolume& pv : m_group.physicalVolumes) {
        // The conversions happen inside the condition and overwrite the fields, so the order
        // counts: peCount is a length in sectors by the time it is compared with devSize. Testing
        // peCount <= devSize first keeps the last subtraction from wrapping. The id length of 38
        // is 32 characters and six hyphens.
        const bool ok = !pv.name.isEmpty() && pv.id.size() == 38 && ToSectors(pv.devSize, m_sectorSize, &pv.devSize)
                        && ToSectors(pv.peStart, m_sectorSize, &pv.peStart)
                        && Multiply(pv.peCount, m_extentSize, &pv.peCount) && pv.devSize != 0
                        && pv.peStart > textEndSectors && pv.peCount != 0 && pv.peCount <= pv.devSize
                        && pv.peStart <= pv.devSize - pv.peCount;
        if (ok) {
            m_pvIndex.append(m_out->memberIds.size());
            m_out->memberIds.append(pv.id);
        } else {
            // A refused volume still gets an entry, which keeps m_pvIndex parallel to
            // physicalVolumes.
            m_pvIndex.append(-1);
            m_invalid->append(pv.name);
        }
    }
}

bool Assembly::CheckStriped(LvmLogicalVolume& lv, LvmSegment& s)
{
    const QString item = lv.name + QLatin1Char(':') + s.name;
    quint64 stripeSize = 0;
    // By now extentCount is in sectors, so it is divided back to extents for the stripe test: 10
    // extents over 3 stripes leave a remainder of 1 and are refused, 12 pass and give 4 extents
    // per stripe.
    if (s.pendingOffset || s.deviceCount != 0 || s.mirrorCount != 0 || s.stripeCount == 0
        || s.stripeCount != quint64(s.areas.size()) || (s.extentCount / m_extentSize) % s.stripeCount != 0
        || !ToSectors(s.stripeSize, m_sectorSize, &stripeSize)) {
        Refuse(lv, item);
        return false;
    }
    const quint64 stripeLength = stripeSize ? s.extentCount / s.stripeCount : s.extentCount;
    VolumeManagerLayout layout(stripeSize ? RaidStripe : RaidSpanned, stripeSize);
    for (const LvmArea& area : s.areas) {
        const int pv = FindPhysicalVolume(area.name);
        quint64 start = 0;
        // The start is compared first so that the subtraction cannot wrap. On a volume of 1000
        // sectors with 100-sector extents, an area starting at extent 9 begins at sector 900 and
        // has room for 100 sectors, so a stripe length of 200 is refused.
        if (pv < 0 || !Multiply(area.start, m_extentSize, &start)
            || start > m_group.physicalVolumes[pv].peCount
            || stripeLength > m_group.physicalVolumes[pv].peCount - start) {
            Refuse(lv, item + QLatin1Char(':') + area.name + QLatin1Char('-') + QString::number(area.start));
            return false;
        }
        VolumeManagerExtent extent;
        // Extents refer to the member list of the result, which holds no refused volumes, so the
        // index can differ from pv.
        extent.memberIndex = m_pvIndex[pv];
        extent.offset = start;
        extent.length = stripeLength;
        extent.name = area.name + QLatin1Char('-') + QString::number(area.start);
        m_out->extents.append(extent);
        layout.members.append(m_out->extents.size() - 1);
    }
    s.resolved = true;
    // A single area needs no layout of its own: the reference is then the plain extent index,
    // which TryResolve recognises by its not being negative.
    if (layout.members.size() == 1) {
        s.layoutRef = layout.members.first();
    } else {
        m_out->layouts.append(layout);
        s.layoutRef = LayoutReference(m_out->layouts.size() - 1);
    }
    s.areas.clear();
    return true;
}

// Areas that name logical volumes of the group: their indexes are stored.
bool Assembly::CheckVolumeAreas(LvmLogicalVolume& lv, LvmSegment& s, bool shapeOk)
{
    const QString item = lv.name + QLatin1Char(':') + s.name;
    if (!shapeOk) {
        Refuse(lv, item);
        return false;
    }
    for (LvmArea& area : s.areas) {
        const int index = FindLogicalVolume(area.name);
        if (index < 0) {
            Refuse(lv, item + QLatin1Char(':') + area.name);
            return false;
        }
        // From here on start is an index into logicalVolumes, no longer an extent number. The
        // snapshot step and TryResolveSegment read it that way.
        area.start = quint64(index);
    }
    return true;
}

void Assembly::CheckLogicalVolume(int index)
{
    LvmLogicalVolume& lv = m_group.logicalVolumes[index];
    if (lv.name.isEmpty() || lv.id.isEmpty() || lv.segmentCount == 0
        || lv.segmentCount != quint64(lv.segments.size())) {
        Refuse(lv, lv.name);
        return;
    }
    // Segments must follow each other without gap or overlap, be named segment1, segment2 and so
    // on, and be stored in that order. With extents of 8192 sectors, a first segment of 10 extents
    // ends at 81920, so the second has to start at extent 10.
    quint64 position = 0;
    for (int k = 0; k < lv.segments.size(); ++k) {
        LvmSegment& s = lv.segments[k];
        const QString item = lv.name + QLatin1Char(':') + s.name;
        if (!Multiply(s.startExtent, m_extentSize, &s.startExtent)
            || !Multiply(s.extentCount, m_extentSize, &s.extentCount)
            || s.name != QStringLiteral("segment%1").arg(k + 1) || s.startExtent != position || s.extentCount == 0
            || s.type == LvmUnsupported) {
            Refuse(lv, item);
            return;
        }
        position += s.extentCount;
        // The log volume is renamed and made visible; the mirror itself is laid out without it. A
        // log name that matches no volume of the group is dropped without a message.
        if (!s.mirrorLog.isEmpty()) {
            const int log = FindLogicalVolume(s.mirrorLog);
            if (log >= 0) {
                LvmLogicalVolume& target = m_group.logicalVolumes[log];
                target.name += QStringLiteral(" (Log of '%1')").arg(lv.name);
                target.visible = true;
            }
            s.mirrorLog.clear();
        }
        const quint64 areas = quint64(s.areas.size());
        bool ok = true;
        switch (s.type) {
        case LvmStriped:
            ok = CheckStriped(lv, s);
            break;
        case LvmMirror:
            ok = CheckVolumeAreas(lv, s,
                                  !s.pendingOffset && s.stripeSize == 0 && s.deviceCount == 0 && s.stripeCount == 0
                                      && s.mirrorCount >= 2 && s.mirrorCount == areas);
            break;
        case LvmRaid1:
        case LvmRaid10:
        // These three share the rule of two areas per device. For RAID the two are a metadata and
        // an image volume; a snapshot has an origin and a copy-on-write volume, and its
        // deviceCount is set to 1 so that the same test accepts exactly two areas.
        case LvmSnapshot: {
            bool shape = s.stripeCount == 0 && s.mirrorCount == 0;
            if (s.type == LvmRaid1)
                shape = shape && s.stripeSize == 0 && s.deviceCount >= 2;
            else if (s.type == LvmRaid10)
                shape = shape && s.stripeSize != 0 && s.deviceCount != 0 && s.deviceCount % 2 == 0;
            else {
                shape = shape && lv.segmentCount == 1 && s.stripeSize == 0 && s.deviceCount == 0 && areas == 2
                        && !s.areas[0].name.isEmpty() && !s.areas[1].name.isEmpty();
                if (shape)
                    s.deviceCount = 1;
            }
            ok = CheckVolumeAreas(lv, s, shape && areas == 2 * s.deviceCount);
            if (ok && s.type == LvmSnapshot) {
                // The snapshot is shown through its copy-on-write volume, which takes the origin's
                // id and a telling name. The snapshot volume itself gets no layout.
                const LvmLogicalVolume& origin = m_group.logicalVolumes[int(s.areas[0].start)];
                LvmLogicalVolume& cow = m_group.logicalVolumes[int(s.areas[1].start)];
                cow.originId = origin.id;
                cow.name += QStringLiteral(" (Snapshot of '%1')").arg(origin.name);
                cow.visible = true;
            }
            break;
        }
        default:
            break;
        }
        if (!ok)
            return;
    }
}

bool Assembly::TryResolveSegment(LvmLogicalVolume& lv, LvmSegment& s)
{
    // Striped segments were settled by CheckStriped. A snapshot segment never becomes resolved, so
    // the volume holding it stays out of the result.
    if (s.resolved || s.type == LvmStriped || s.type == LvmSnapshot)
        return s.resolved;
    // A part that is refused, or that depends on itself through a cycle, never resolves, and so
    // neither does anything built on it.
    for (const LvmArea& area : s.areas) {
        const LvmLogicalVolume& part = m_group.logicalVolumes[int(area.start)];
        if (part.refused || !part.resolved)
            return false;
    }
    auto refOf = [this](const LvmArea& area) { return m_group.logicalVolumes[int(area.start)].layoutRef; };
    if (s.type == LvmMirror) {
        QVector<int> members;
        for (const LvmArea& area : s.areas)
            members.append(refOf(area));
        s.layoutRef = AddLayout(RaidMirror, 0, members);
    } else {
        quint64 stripeSize = 0;
        if (!ToSectors(s.stripeSize, m_sectorSize, &stripeSize))
            return false;
        // Metadata and image volumes alternate.
        QVector<int> meta, images;
        for (int i = 0; i < s.areas.size(); ++i)
            (i % 2 == 0 ? meta : images).append(refOf(s.areas[i]));
        // Used once for the metadata volumes and once for the images. RAID 10 with 4 devices has 8
        // areas, so the images are areas 1, 3, 5 and 7; they form the mirrors (1, 3) and (5, 7),
        // which are then striped.
        auto build = [&](const QVector<int>& members) {
            if (s.type == LvmRaid1)
                return AddLayout(RaidMirror, 0, members);
            QVector<int> pairs;
            for (int i = 0; i + 1 < members.size(); i += 2)
                pairs.append(AddLayout(RaidMirror, 0, {members[i], members[i + 1]}));
            return AddLayout(RaidStripe, stripeSize, pairs);
        };
        // The metadata array is listed as an additional volume with no id of its own, while the
        // segment refers to the images alone.
        const int metaRef = build(meta);
        m_out->volumes.append(VolumeManagerVolume(LayoutIndexOf(metaRef), QStringLiteral("Metadata of '%1'").arg(lv.name),
                                                  QString(), QString(), lv.visible));
        s.layoutRef = build(images);
    }
    // Marks the segment as done, so that a later attempt at the same volume does not append its
    // layouts again.
    s.resolved = true;
    s.areas.clear();
    return true;
}

bool Assembly::TryResolve(LvmLogicalVolume& lv)
{
    bool all = true;
    // The call stands before && all so that every segment is tried even after one has failed.
    for (LvmSegment& s : lv.segments)
        all = TryResolveSegment(lv, s) && all;
    if (!all)
        return false;
    if (lv.segments.size() == 1) {
        lv.layoutRef = lv.segments.first().layoutRef;
    } else {
        QVector<int> members;
        for (const LvmSegment& s : lv.segments)
            members.append(s.layoutRef);
        lv.layoutRef = AddLayout(RaidSpanned, 0, members);
    }
    // A volume refers to a layout, so a bare extent is wrapped in a simple layout of one member
    // first.
    if (lv.layoutRef >= 0)
        lv.layoutRef = AddLayout(RaidSimple, 0, {lv.layoutRef});
    lv.resolved = true;
    lv.segments.clear();
    m_out->volumes.append(VolumeManagerVolume(LayoutIndexOf(lv.layoutRef), lv.name, lv.id, lv.originId, lv.visible));
    return true;
}

// Everything of the group that the builder turns into objects of its own.
int ItemCount(const LvmVolumeGroup& group)
{
    qint64 items = group.physicalVolumes.size() + group.logicalVolumes.size();
    for (const LvmLogicalVolume& lv : group.logicalVolumes)
        for (const LvmSegment& s : lv.segments)
            items += 1 + s.areas.size();
    // Capped one above the limit: the value fits an int and still fails the comparison in Run.
    return int(qMin<qint64>(items, kMaxLvmGroupItems + 1));
}

bool Assembly::Run(VolumeManagerGroup* out)
{
    m_out = out;
    // Faults here reject the whole group. Later ones only add a message and drop the physical or
    // logical volume concerned, and Run still returns true.
    if (m_group.name.isEmpty() || m_group.id.isEmpty() || m_group.state != 0 || ItemCount(m_group) > kMaxLvmGroupItems
        || m_group.format.toLower() != QLatin1String("lvm2") || m_group.extentSize == 0
        || !ToSectors(m_group.extentSize, m_sectorSize, &m_extentSize) || m_extentSize == 0) {
        m_invalid->append(m_group.name);
        return false;
    }
    *out = VolumeManagerGroup(m_group.name, m_group.id);
    CheckPhysicalVolumes();
    // All volumes are checked before any is resolved, because checking one may change the name,
    // visibility or origin of another, and TryResolve copies these into the result.
    for (int i = 0; i < m_group.logicalVolumes.size(); ++i)
        CheckLogicalVolume(i);
    // A volume resolved may let earlier ones resolve: start again from the first.
    for (bool progress = true; progress;) {
        // Every further pass has resolved one more volume, so the loop ends even when volumes
        // refer to each other in a circle.
        progress = false;
        for (LvmLogicalVolume& lv : m_group.logicalVolumes) {
            if (lv.refused || lv.resolved || lv.segments.isEmpty())
                continue;
            if (TryResolve(lv)) {
                progress = true;
                break;
            }
        }
    }
    return true;
}

} // namespace

// The groups are modified in place and cannot be assembled a second time. A rejected group is left
// out of the result, so positions in the two lists need not match.
QVector<VolumeManagerGroup> AssembleLvmGroups(QVector<LvmVolumeGroup>& groups, quint32 sectorSize, quint64 textEnd,
                                              QStringList* invalid)
{
    QVector<VolumeManagerGroup> out;
    for (LvmVolumeGroup& group : groups) {
        VolumeManagerGroup built;
        if (Assembly(group, sectorSize, textEnd, invalid).Run(&built))
            out.append(built);
    }
    return out;
}
