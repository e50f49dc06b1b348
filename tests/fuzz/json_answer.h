#pragma once
// The JSON answer targets read their input as the text of a server answer, the way ServerGet
// reads an answer file that arrived.

#include "server/endpoints.h"
#include "server/json_read.h"
#include "server/server_get.h"
#include "tests/fuzz/fuzz_support.h"

namespace kest::fuzz {

inline ServerOutcome AnswerOf(const uint8_t* data, size_t size, const Endpoint& endpoint) {
  ServerOutcome outcome = ReadAnswer(json::ParseText(AsText(data, size)), endpoint.path);
  // A text is an answer that arrived: usable or NotJson, never a failed transfer or file.
  FUZZ_CHECK(AnswerArrived(outcome));
  if (const Answer* answer = AsAnswer(outcome)) FUZZ_CHECK(answer->root.isObject());
  return outcome;
}

}  // namespace kest::fuzz
