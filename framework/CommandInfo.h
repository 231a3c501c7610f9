#pragma once

#include <QString>

// The record of one command.
struct CommandInfo {
    QString id;
    QString icon16;
    QString icon32;
    QString icon48;
    QString shortcut;
    QString text;
    QString tip;
};
