#pragma once

// The most candidates a raw-scan detector of the FAT families holds: a disk
// strewn with copies of a volume (clones over clones, an image of many alike
// disks) brings boot sectors by the million. Past the limit the search takes
// no more, counts what it passed over and, once the collection ends, tells
// the user how many and where the first was.

#include "CDevice.h"
#include "CScanner.h"

#include <QMutex>
#include <QMutexLocker>
#include <QString>

class CandidateLimit {
public:
    explicit CandidateLimit(int most) : m_most(most) {}

    // Under the detector's lock: whether held candidates leave no room, the
    // boot sector at sector then counted as passed over.
    bool Full(int held, quint64 sector)
    {
        if (held < m_most)
            return false;
        if (m_passedOver++ == 0)
            m_firstPassedOver = sector;
        return true;
    }

    // Under the detector's lock.
    quint64 PassedOver() const { return m_passedOver; }

    // The notice of the boot sectors the search (named as the user knows it)
    // passed over, if any: the counts are read under the detector's lock and
    // reported after it, since listeners may ask the scanner back.
    void ReportPassedOver(CScanner* scanner, QMutex* lock, const QString& search) const
    {
        quint64 passedOver = 0, first = 0;
        {
            QMutexLocker locker(lock);
            passedOver = m_passedOver;
            first = m_firstPassedOver;
        }
        CDevice* device = scanner->GetDevice();
        if (passedOver == 0 || !device)
            return;
        scanner->ReportNotice(first * device->GetSectorSize(),
                              QStringLiteral("The %1 search took no more boot sectors once it held %2 candidates: "
                                             "%3 further ones, the first at sector %4, were passed over")
                                  .arg(search)
                                  .arg(m_most)
                                  .arg(passedOver)
                                  .arg(first));
    }

private:
    int m_most;
    quint64 m_passedOver = 0;
    quint64 m_firstPassedOver = 0;
};
