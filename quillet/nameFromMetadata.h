#pragma once

// A readable base name for a file found by signatures, from its metadata: the
// last title or recorded file name, else the first artist or album, with the
// characters a file name cannot hold replaced.

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

class CEntry;

// Empty when no property gives a usable name.
QString nameFromMetadata(CEntry* entry);
// The same over properties already read (parallel lists).
QString nameFromProperties(const QStringList& names, const QVector<QVariant>& values);
