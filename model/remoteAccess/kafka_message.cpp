/*
 * Tests a report for zero by comparing it with KafkaMessage{}.
 */
#include "model/remoteAccess/kafka_message.h"

namespace varnel::remoteAccess {

bool IsZero(const KafkaMessage& msg) { return msg == KafkaMessage{}; }

}  // namespace varnel::remoteAccess
