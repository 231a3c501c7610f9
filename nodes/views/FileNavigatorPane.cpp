/*
 * Keeps the program's one maker in a function-local static, built on first use, so it can be
 * registered at any time.
 */
#include "FileNavigatorPane.h"

namespace {

FileNavigatorPane::Maker& registeredMaker()
{
    static FileNavigatorPane::Maker maker;
    return maker;
}

}

void FileNavigatorPane::setMaker(Maker maker)
{
    registeredMaker() = std::move(maker);
}

FileNavigatorPane* FileNavigatorPane::make(quint8 attributes, QWidget* parent)
{
    const Maker& maker = registeredMaker();
    return maker ? maker(attributes, parent) : nullptr;
}
