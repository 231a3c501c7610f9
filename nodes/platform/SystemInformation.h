#pragma once

// What the system tells about itself and its hardware: the operating system,
// the firmware's identity table, processor and memory, as property trees and
// as the hardware-information document. It reads the system's tables under a
// root folder, so tests hand it a folder of their own.

#include <QString>

class PropertyItem;
class QIODevice;

namespace NodesPlatform {

class SystemInformation {
public:
    explicit SystemInformation(const QString& root = QStringLiteral("/")) : m_root(root) {}

    // "System Information": operating system, kernel, computer name.
    PropertyItem* systemProperties() const;
    // "Hardware Information": firmware, system, board, processor, memory.
    PropertyItem* hardwareProperties() const;
    // Empty where the system gives none (most give them to root only).
    QString biosSerialNumber() const { return firmwareText("product_serial"); }
    QString boardSerialNumber() const { return firmwareText("board_serial"); }
    QString osProductName() const;
    // Both trees as one XML document.
    void saveHardwareInfo(QIODevice& file) const;

private:
    QString firmwareText(const char* name) const;
    QString fileText(const QString& path) const;
    QString m_root;
};

SystemInformation& systemInformation();
// Not owned; null returns to the system's own.
void setSystemInformation(SystemInformation* information);

}
