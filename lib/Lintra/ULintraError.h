// The factory's own exception class, apart from the factory's interfaces so that every
// unit of the factory's folder can raise it without including the access unit.
#pragma once

#include "USysCore.h"

class ELintraError : public Exception {
public:
    using Exception::Exception;
};
