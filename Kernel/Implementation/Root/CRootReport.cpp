// The kernel's XML report of the machine's storage: devices with identity and
// geometry, hex dumps of the sectors that hold boot records and file-system
// headers, nested partitions and their volumes. Whatever the disks hold, the
// file stays well-formed XML.
#include "CRoot.h"

#include "CDevice.h"
#include "CPartition.h"
#include "CVolume.h"
#include "HardwareReport.h"
#include "KernelHelpers.h"
#include "KernelTexts.h"
#include "Platform/CPlatformFile.h"

#include <QDateTime>
#include <QLocale>

#include <set>

namespace {

bool IsXmlChar(uint c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

QString Value(const char* name, const QString& value)
{
    return QStringLiteral("<%1>%2</%3>\r\n").arg(QLatin1String(name), EscapeXmlText(value, false), QLatin1String(name));
}

QString Value(const char* name, quint64 value) { return Value(name, QString::number(value)); }
QString Flag(const char* name, bool value) { return Value(name, QString(value ? QChar('1') : QChar('0'))); }

QString CountOrNotSupported(const char* name, quint64 count)
{
    return Value(name, count ? QString::number(count) : QStringLiteral("Not supported"));
}

// The report file: text is gathered and appended in pieces. The first failed
// append deletes the partial file; everything after it is a no-op.
class ReportFile {
public:
    ReportFile(CRoot* root, const QString& path) : m_file(root, path, PlatformFileFile) {}

    bool Create()
    {
        m_failed = !m_file.Create();
        return !m_failed;
    }
    void Add(const QString& text) { m_pending += text; }
    bool Flush()
    {
        if (m_failed)
            return false;
        const QByteArray bytes = m_pending.toUtf8();
        m_pending.clear();
        if (bytes.isEmpty() || m_file.Write(~quint64(0), quint32(bytes.size()), bytes.constData()))
            return true;
        m_failed = true;
        m_error = m_file.GetLastError();
        m_file.Close(true);
        return false;
    }
    bool Finish()
    {
        if (!Flush())
            return false;
        if (m_file.Close(false))
            return true;
        m_error = m_file.GetLastError();
        return false;
    }
    int GetError() { return m_error ? m_error : m_file.GetLastError(); }

private:
    CPlatformFile m_file;
    QString m_pending;
    bool m_failed = false;
    int m_error = 0;
};

// Dumps each readable sector of the set, each appended on its own.
bool DumpSectors(ReportFile& report, cStorage* storage, const std::set<quint64>& sectors, bool skipZeroFilled)
{
    const quint32 size = storage->GetSectorSize();
    QByteArray buffer(int(size), '\0');
    for (quint64 sector : sectors) {
        int error = 0;
        if (!storage->ReadSectors(sector, 1, buffer.data(), &error))
            continue;
        if (skipZeroFilled && buffer.count('\0') == buffer.size())
            continue;
        report.Add(FormatSectorDump(sector, buffer));
        if (!report.Flush())
            return false;
    }
    return true;
}

// Sectors of a partition that hold boot records and file-system headers.
std::set<quint64> PartitionDumpSectors(cStorage* partition, FileSystemKind kind)
{
    std::set<quint64> sectors;
    const qint64 total = qint64(partition->GetTotalSectors());
    if (kind == FsCdfs) {
        for (quint64 s = 16; s <= 21; ++s)
            sectors.insert(s);
        return sectors;
    }
    const qint64 kibSectors = 1024 / qint64(qMax<quint32>(1, partition->GetSectorSize()));
    for (qint64 s : {qint64(0), qint64(6), qint64(12), total - 1, kibSectors, total - kibSectors})
        if (s >= 0)
            sectors.insert(quint64(s));
    return sectors;
}

QString DriveElement(CVolume* volume)
{
    const quint64 freeSpace = volume->GetFreeSpace();
    const quint64 total = volume->GetTotalSize();
    const quint32 clusterSize = volume->GetClusterSize();
    return QStringLiteral("<drive>\r\n") + Value("system_name", volume->GetDisplayName()) +
           Value("guid_name", volume->GetGuidName()) +
           Value("file_system", GetFileSystemName(volume->GetFileSystemType())) +
           Value("volume_label", volume->GetLabel()) + Value("serial_number", volume->GetSerialNumber()) +
           Value("total_size", total) + Value("used_space", total >= freeSpace ? total - freeSpace : 0) +
           Value("free_space", freeSpace) + Value("total_sectors", volume->GetTotalSectors()) +
           Value("sectors_per_cluster", clusterSize / qMax<quint32>(1, volume->GetSectorSize())) +
           QStringLiteral("</drive>\r\n");
}

bool WritePartitionList(ReportFile& report, cStorage* parent);

bool WritePartition(ReportFile& report, cStorage* storage)
{
    auto* partition = dynamic_cast<CPartition*>(storage);
    const qint64 segment = partition ? qint64(partition->GetSegment()) : 0;
    const FileSystemKind kind = partition ? partition->GetType() : FsUnknown;
    report.Add(QStringLiteral("<partition>\r\n"));
    report.Add(Value("display_name", storage->GetDisplayName()));
    report.Add(Flag("is_primary", segment == 0));
    report.Add(Flag("is_active", partition && partition->IsActive()));
    report.Add(Value("segment", QString::number(segment)));
    report.Add(Value("offset", QString::number(qint64(storage->GetFirstSector()) - segment)));
    report.Add(Value("file_system", GetFileSystemName(kind)));
    report.Add(Value("first_sector", storage->GetFirstSector()));
    report.Add(Value("total_sectors", storage->GetTotalSectors()));
    report.Add(Value("total_size", FormatSize(storage->GetTotalSize())));
    if (!report.Flush())
        return false;

    if (storage->IsReady() && !DumpSectors(report, storage, PartitionDumpSectors(storage, kind), kind == FsCdfs))
        return false;

    const int children = storage->GetChildCount();
    cStorage* first = children > 0 ? storage->GetChild(0) : nullptr;
    if (children == 1 && first && first->GetKind() == StorageLevelVolume) {
        CVolume* volume = partition ? partition->GetVolume(0) : nullptr;
        if (!volume)
            volume = dynamic_cast<CVolume*>(first);
        if (volume) {
            report.Add(DriveElement(volume));
            if (!report.Flush())
                return false;
        }
    }
    if (first && first->GetKind() == StorageLevelPartition && !WritePartitionList(report, storage))
        return false;
    report.Add(QStringLiteral("</partition>\r\n"));
    return report.Flush();
}

bool WritePartitionList(ReportFile& report, cStorage* parent)
{
    report.Add(QStringLiteral("<partitions>\r\n"));
    if (!report.Flush())
        return false;
    for (int i = 0; i < parent->GetChildCount(); ++i) {
        cStorage* child = parent->GetChild(i);
        if (child && !WritePartition(report, child))
            return false;
    }
    report.Add(QStringLiteral("</partitions>\r\n"));
    return report.Flush();
}

bool WriteDevice(ReportFile& report, CDevice* device)
{
    report.Add(QStringLiteral("<device>\r\n"));
    report.Add(Value("display_name", device->GetDisplayName()));
    report.Add(Value("platform_name", device->GetPlatformName()));
    report.Add(Value("bios_name", device->GetBiosName()));
    report.Add(Value("bios_version", device->GetBiosVersion()));
    report.Add(Value("bios_serial_DIOC", device->GetSerialNumberFrom(1)));
    report.Add(Value("bios_serial_SMART", device->GetSerialNumberFrom(2)));
    report.Add(Value("bios_serial_WMI", device->GetSerialNumberFrom(3)));
    report.Add(Value("media_type", GetDeviceKindName(device->GetDeviceType())));
    const bool ready = device->IsReady();
    report.Add(Flag("is_ready", ready));
    if (ready) {
        report.Add(Value("part_style", GetPartitioningName(device->GetPartitionStyle(), false)));
        report.Add(Flag("has_ldm", device->HasLdm()));
        report.Add(Flag("has_lvm", device->HasLvm()));
        report.Add(Flag("has_wss", device->HasWss()));
        report.Add(Flag("is_initialized", device->IsInitialized()));
        report.Add(QStringLiteral("<geometry>\r\n"));
        report.Add(Value("tracks_per_cylinder", device->GetTracksPerCylinder()));
        report.Add(Value("sectors_per_track", device->GetSectorsPerTrack()));
        report.Add(Value("total_sectors", device->GetTotalSectors()));
        report.Add(Value("bytes_per_sector", device->GetSectorSize()));
        report.Add(Value("total_size", FormatSize(device->GetTotalSize())));
        report.Add(QStringLiteral("</geometry>\r\n"));
        quint64 accessible = 0, hpa = 0, dco = 0;
        device->GetHiddenAreas(&accessible, &hpa, &dco);
        report.Add(QStringLiteral("<ata>\r\n"));
        report.Add(CountOrNotSupported("accessible_sectors", accessible));
        report.Add(CountOrNotSupported("native_sectors_hpa", hpa));
        report.Add(CountOrNotSupported("native_sectors_dco", dco));
        report.Add(QStringLiteral("</ata>\r\n"));
    }
    if (!report.Flush())
        return false;
    if (ready && !DumpSectors(report, device, {0, 63}, false))
        return false;
    if (!WritePartitionList(report, device))
        return false;
    report.Add(QStringLiteral("</device>\r\n"));
    return report.Flush();
}

} // namespace

// Line breaks and tabs become references so that a value stays on its line;
// control codes and broken surrogates cannot be carried at all.
QString EscapeXmlText(const QString& text, bool attribute)
{
    QString out;
    out.reserve(text.size());
    const QVector<uint> codes = text.toUcs4();
    for (uint c : codes) {
        switch (c) {
        case '&': out += QLatin1String("&amp;"); continue;
        case '<': out += QLatin1String("&lt;"); continue;
        case '>': out += QLatin1String("&gt;"); continue;
        case '\t': out += QLatin1String("&#9;"); continue;
        case '\n': out += QLatin1String("&#10;"); continue;
        case '\r': out += QLatin1String("&#13;"); continue;
        case '"':
            out += attribute ? QLatin1String("&quot;") : QLatin1String("\"");
            continue;
        default:
            break;
        }
        if (!IsXmlChar(c))
            c = 0xFFFD;
        out += QString::fromUcs4(&c, 1);
    }
    return out;
}

// Hex dump of a sector inside CDATA. Printable bytes show as themselves
// except "<" and ">", so no byte sequence can close the section early.
QString FormatSectorDump(quint64 number, const QByteArray& bytes)
{
    QString out = QStringLiteral("<sector number=\"%1\" size=\"%2\"><![CDATA[\r\n").arg(number).arg(bytes.size());
    for (int line = 0; line < bytes.size(); line += 16) {
        QString hex, chars;
        for (int i = line; i < line + 16; ++i) {
            if (i >= bytes.size()) {
                hex += QLatin1String("   ");
                chars += QLatin1Char(' ');
                continue;
            }
            const uchar b = uchar(bytes[i]);
            hex += QStringLiteral(" %1").arg(b, 2, 16, QLatin1Char('0'));
            chars += (b >= 32 && b <= 127 && b != '<' && b != '>') ? QChar(b) : QChar('.');
        }
        out += QStringLiteral("%1   ").arg(line, 8, 16, QLatin1Char('0')) + hex + QLatin1String("  ") + chars +
               QLatin1String("\r\n");
    }
    return out + QLatin1String("]]></sector>\r\n");
}

bool CRoot::WriteHardwareReport(const QString& path, const QString& application, const QString& extraContent,
                                const QStringList& logLines, const QString& stylesheet, int* error)
{
    int localError = 0;
    if (!error)
        error = &localError;
    *error = 0;
    ReportFile report(this, path);
    if (!report.Create()) {
        *error = report.GetError();
        return false;
    }

    report.Add(QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"));
    if (!stylesheet.isEmpty())
        report.Add(QStringLiteral("<?xml-stylesheet type=\"text/xsl\" href=\"") + EscapeXmlText(stylesheet, true) +
                   QStringLiteral("\"?>\r\n"));
    report.Add(QStringLiteral("<hardware_info>\r\n<main>\r\n"));
    report.Add(Value("application", application));
    report.Add(Value("kernel", GetKernelVersion()));
    report.Add(Value("created", QLocale::system().toString(QDateTime::currentDateTime(), QLocale::ShortFormat)));
    report.Add(Value("platform", GetPlatformName()));
    report.Add(QStringLiteral("</main>\r\n<devices>\r\n"));
    bool ok = report.Flush();

    // The list is read as the caller left it after enumeration; it is not
    // locked, so that listeners of the file's events may call into the root.
    for (int i = 0; ok && i < GetDeviceCount(); ++i)
        if (CDevice* device = GetDevice(i))
            ok = WriteDevice(report, device);

    if (ok) {
        report.Add(QStringLiteral("</devices>\r\n<log_info>\r\n"));
        if (logLines.isEmpty())
            report.Add(QStringLiteral("No log info\r\n"));
        for (const QString& line : logLines)
            report.Add(QStringLiteral(">>") + EscapeXmlText(line, false) + QStringLiteral("\r\n"));
        report.Add(QStringLiteral("</log_info>\r\n"));
        report.Add(extraContent);
        report.Add(QStringLiteral("</hardware_info>\r\n"));
        ok = report.Finish();
    }
    if (!ok)
        *error = report.GetError();
    return ok;
}
