// A core header reaching up into the network library: the check must refuse it.
#include "network/http_fetch.h"
