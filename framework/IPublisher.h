#pragma once

class QTextStream;

// An object that renders itself into a report; the log renders as text.
class IPublisher {
public:
    virtual ~IPublisher() = default;
    virtual void publishText(QTextStream& stream) const = 0;
};
