// Every record type of the streams and stores, with the conversions of row
// fields and the orderings.
#pragma once

#include "ext/records/common_records.h"
#include "ext/records/exchange_records.h"
#include "ext/records/fut_sess_contents_record.h"
#include "ext/records/opt_sess_contents_records.h"
#include "ext/records/predicates.h"
#include "ext/records/time_value.h"
