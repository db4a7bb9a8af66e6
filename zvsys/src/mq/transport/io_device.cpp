/*
 * Maps ioctl codes to fixed names for log text; an unlisted code gives "unknown", so the result is
 * never null.
 */
#include "mq/transport/io_device.h"

namespace NS_ZvMQ {

const char* IoctlName(uint32_t code) {
    switch (code) {
        case ZV_MQ_IOCTL_NOIOCTL:
            return "NOIOCTL";
        case ZV_MQ_IOCTL_JOIN_MULTICAST_GROUP:
            return "JOIN_MULTICAST_GROUP";
        case ZV_MQ_IOCTL_LEAVE_MULTICAST_GROUP:
            return "LEAVE_MULTICAST_GROUP";
        default:
            return "unknown";
    }
}

}  // namespace NS_ZvMQ
