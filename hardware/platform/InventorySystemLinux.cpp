/*
 * Answers inventory questions from small files, folder listings, links and a few system calls.
 * Paths pass through absolute(), which puts them under the root fixed by the constructor, so file
 * reads, space() and the product and kernel names follow that root. Host, user, machine, clock and
 * thread count come from the running system whatever the root is. resolve() checks a path and
 * hands it to resolveClean(), which follows links itself and keeps each answer in m_resolved for
 * the life of the object. Failures come back as empty or invalid values.
 */
#include "InventorySystem.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostInfo>
#include <QRegularExpression>
#include <QThread>
#include <QTimeZone>

#include <fcntl.h>
#include <pwd.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <vector>

namespace Hardware {

namespace {
// sysfs files are small; cpuinfo of a large machine is the biggest we read.
constexpr qint64 kMaxFileSize = 8 * 1024 * 1024;
}

// The root is made canonical once and loses its trailing slashes, because absolute() adds one. "/"
// becomes "" and then gives "/sys/block" for "sys/block". A root that does not exist has no
// canonical form and is kept as given.
InventorySystemLinux::InventorySystemLinux(const QString& root)
{
    const QString canonical = QFileInfo(root).canonicalFilePath();
    m_root = canonical.isEmpty() ? root : canonical;
    while (m_root.endsWith(QLatin1Char('/')))
        m_root.chop(1);
}

QString InventorySystemLinux::absolute(const QString& path) const
{
    return m_root + QLatin1Char('/') + path;
}

QByteArray InventorySystemLinux::readFile(const QString& path) const
{
    // Plain reads: QFile would ask the size first, which sysfs gives as 4096.
    const int fd = ::open(QFile::encodeName(absolute(path)).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return QByteArray();
    // End of file, a read error and the size limit all end the loop, and the bytes gathered so far
    // are returned. A block that would pass the limit is dropped whole, so a larger file yields
    // its beginning.
    QByteArray data;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0 || data.size() + n > kMaxFileSize)
            break;
        data.append(buffer, int(n));
    }
    ::close(fd);
    return data;
}

QStringList InventorySystemLinux::entries(const QString& path) const
{
    // System keeps broken links and special files in the list, and Hidden keeps names that start
    // with a dot. The order is by character, not by number: sda1, sda10, sda2.
    return QDir(absolute(path)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden,
                                         QDir::Name);
}

QString InventorySystemLinux::resolve(const QString& path) const
{
    const QString clean = QDir::cleanPath(path);
    // After cleaning, ".." can remain just at the front, so this one test stops paths that climb
    // out of the root. Absolute paths are refused too, as resolveClean() expects relative ones.
    if (clean.isEmpty() || clean == QLatin1String(".") || clean.startsWith(QLatin1String("..")) || clean.startsWith(QLatin1Char('/')))
        return QString();
    return resolveClean(clean, 0);
}

// One link read per new component: sysfs paths are deep, and realpath reads
// every component of them each time.
QString InventorySystemLinux::resolveClean(const QString& path, int depth) const
{
    // depth counts links followed, not folders: the call for the parent passes it on unchanged.
    // Two links that point at each other thus end with an empty result instead of endless
    // recursion.
    constexpr int kMaxLinks = 40;
    if (depth > kMaxLinks)
        return QString();
    const auto cached = m_resolved.constFind(path);
    if (cached != m_resolved.constEnd())
        return cached.value();

    const int slash = path.lastIndexOf(QLatin1Char('/'));
    QString joined = path;
    QString base;
    // The parent is resolved first, so base contains no links and a ".." in the link text can be
    // folded as plain text. With sys/block/sda leading to ../devices/x/sda, the joined path cleans
    // to sys/devices/x/sda.
    if (slash > 0) {
        base = resolveClean(path.left(slash), depth);
        if (base.isEmpty())
            return QString();
        joined = base + path.mid(slash);
    }
    QString result;
    char target[PATH_MAX];
    // readlink writes no end mark, so the text is taken by the length n.
    const ssize_t n = ::readlink(QFile::encodeName(absolute(joined)).constData(), target, sizeof target - 1);
    if (n >= 0) {
        const QString text = QFile::decodeName(QByteArray(target, int(n)));
        // A link that names an absolute path means that path under the root.
        const QString next = QDir::cleanPath(text.startsWith(QLatin1Char('/')) ? text.mid(1)
                                             : base.isEmpty() ? text : base + QLatin1Char('/') + text);
        if (!next.isEmpty() && next != QLatin1String(".") && !next.startsWith(QLatin1String("..")))
            result = resolveClean(next, depth + 1);
    } else if (errno == EINVAL) {
        result = joined;   // there, and no link
    }
    // Failures are stored as well, as empty strings, so a missing path is not looked up again and
    // one that appears later stays unresolved in this object.
    m_resolved.insert(path, result);
    return result;
}

bool InventorySystemLinux::exists(const QString& path) const
{
    return ::access(QFile::encodeName(absolute(path)).constData(), F_OK) == 0;
}

QString InventorySystemLinux::hostName() const
{
    // The zero fill and the spare last byte keep the name terminated even if the call cuts it.
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return QString();
    return QString::fromLocal8Bit(name);
}

QString InventorySystemLinux::domainName() const
{
    if (m_domainLater)
        return QString();
    return QHostInfo::localDomainName();
}

QString InventorySystemLinux::userName() const
{
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when the system sets no limit, hence the fixed size. The strings in entry
    // point into this buffer, so the name must be copied before it goes away.
    std::vector<char> buffer(size > 0 ? size_t(size) : 16384);
    struct passwd entry;
    struct passwd* found = nullptr;
    // An unknown user id is no error: the call returns 0 and leaves found null, so both are
    // tested.
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return QString();
    return QString::fromLocal8Bit(found->pw_name);
}

QString InventorySystemLinux::machine() const
{
    struct utsname names;
    return ::uname(&names) == 0 ? QString::fromLatin1(names.machine) : QString();
}

int InventorySystemLinux::utcOffsetMinutes() const
{
    // Qt gives seconds, daylight saving included: 19800 becomes 330, and -12600 becomes -210.
    return QDateTime::currentDateTime().offsetFromUtc() / 60;
}

bool InventorySystemLinux::daylightInEffect() const
{
    return QDateTime::currentDateTime().isDaylightTime();
}

bool InventorySystemLinux::hasDaylightTime() const
{
    return QTimeZone::systemTimeZone().hasDaylightTime();
}

FileSystemSpace InventorySystemLinux::space(const QString& mountPoint) const
{
    FileSystemSpace space;
    struct statvfs st;
    // A mount point such as "/home" becomes "//home" under the system's own root, which Linux
    // treats as the same path.
    if (::statvfs(QFile::encodeName(absolute(mountPoint)).constData(), &st) != 0)
        return space;
    space.valid = true;
    // Block counts are in units of f_frsize, not f_bsize. The cast comes before the multiplication
    // so that it is done in 64 bits.
    space.size = quint64(st.f_blocks) * st.f_frsize;
    space.free = quint64(st.f_bavail) * st.f_frsize;
    space.maxNameLength = quint32(st.f_namemax);
    return space;
}

QString InventorySystemLinux::productName() const
{
    // /etc/os-release overrides the one the distribution ships.
    QByteArray release = readFile(QStringLiteral("etc/os-release"));
    if (release.isEmpty())
        release = readFile(QStringLiteral("usr/lib/os-release"));
    // The first group takes an optional quote and \1 asks for the same one at the end, so both
    // PRETTY_NAME="A B" and PRETTY_NAME=A give the bare name. Without a match the capture is
    // empty.
    static const QRegularExpression pretty(QStringLiteral("^PRETTY_NAME=([\"']?)(.*)\\1\\s*$"),
                                           QRegularExpression::MultilineOption);
    return pretty.match(QString::fromUtf8(release)).captured(2).trimmed();
}

QString InventorySystemLinux::kernelVersion() const
{
    // The kernel ends the value with a newline, which trimmed() removes.
    return QString::fromUtf8(readFile(QStringLiteral("proc/sys/kernel/osrelease"))).trimmed();
}

QString InventorySystemLinux::kernelType() const
{
    return QString::fromUtf8(readFile(QStringLiteral("proc/sys/kernel/ostype"))).trimmed().toLower();
}

int InventorySystemLinux::hardwareThreads() const
{
    return QThread::idealThreadCount();
}

QDateTime InventorySystemLinux::localTime() const
{
    return QDateTime::currentDateTime();
}

}
