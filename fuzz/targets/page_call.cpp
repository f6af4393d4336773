// A message from the page: [name, args] as JSON text, decoded under the
// nesting limit, then the command's arguments.
#include "app/call_text.hpp"
#include "args_check.hpp"
#include "fuzz_input.hpp"

using namespace tovira;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto call = parse_page_call(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!call) {
    fuzz::check(!call.error().empty(), "a refusal without a text");
    return 0;
  }
  fuzz::decode_every_argument(call->args);
  // What the page sent survives the writer unchanged (results and events
  // are written by it).
  fuzz::check(Json::parse(to_compact(call->args)) == call->args, "the writer changed a value");
  return 0;
}
