// The composition root includes every family.
#include "asns/conn_crypto.h"
#include "grnt/grnt.h"
#include "net/conn_handler.h"
