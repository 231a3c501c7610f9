#pragma once

// The raw images of the hex editor benchmarks: random bytes without a boot
// signature, so that the kernel finds no partition table to read.

#include <QByteArray>
#include <QFile>
#include <QRandomGenerator>
#include <QString>

inline QByteArray writeRandomImage(const QString& path, int bytes, quint32 seed)
{
    QByteArray data(bytes, '\0');
    QRandomGenerator random(seed);
    for (char& byte : data)
        byte = char(random.bounded(256));
    data[510] = 0;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
        return QByteArray();
    return data;
}
