#include "link/mcp/session.h"

#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <nlohmann/json.hpp>

#include "link/client/reply_gate.h"
#include "link/log/log.h"
#include "link/mcp/calls_by_id.h"
#include "link/mcp/dispatch.h"
#include "link/mcp/jsonrpc.h"
#include "link/runtime/loop_handover.h"
#include "link/runtime/memory_release.h"
#include "link/tools/tool_server.h"
#include "link/wire/json_tree.h"
#include "link/wire/tree_release.h"
#include "link/wire/wire_types.h"

namespace zorl::mcp {
namespace {

namespace asio = boost::asio;
using nlohmann::json;

constexpr std::string_view kNoInitializeRequest = "expected an initialize request";
constexpr std::string_view kNoInitializedNotification = "expected the initialized notification";
constexpr std::string_view kClosedBeforeInitialize =
    "connection closed before the initialize request";
constexpr std::string_view kClosedBeforeInitialized =
    "connection closed before the initialized notification";
constexpr std::string_view kToolCallFailed = "tool call task failed";

using Reply = Session::Reply;

enum class Phase { AwaitingInitialize, AwaitingInitialized, Serving, Failed, Closed };

// A tool call whose task is still running. Made in its place in the table, and never
// moved: its task reads the TUI's reply in its turn.
struct Pending {
  Pending(json id, std::string id_key, Reply reply,
          std::shared_ptr<asio::cancellation_signal> signal,
          std::shared_ptr<client::ReplyGate> gate, std::uint64_t batch,
          std::optional<CallSeat> seat)
      : id(std::move(id)),
        id_key(std::move(id_key)),
        reply(std::move(reply)),
        signal(std::move(signal)),
        turn(std::move(gate), batch),
        seat(std::move(seat)) {}

  json id;
  std::string id_key;  // the request id as compact JSON, so 1 and "1" stay apart
  Reply reply;
  std::shared_ptr<asio::cancellation_signal> signal;
  client::ReplyTurn turn;        // the call's turn to read the TUI's reply
  std::optional<CallSeat> seat;  // its room among the calls that wait, let go as it ends
  bool abandoned = false;        // cancelled: its answer is dropped
  bool ended = false;            // ended for its seat: answered so
  bool finished = false;         // its answer has been decided
};

// Collects the answers of one batch and sends them as one array, in the order of the
// batch's elements, once all have come. Its answers all arrive on the session's loop. With
// a gate, what it has gathered is counted there until it is sent.
class BatchAnswers {
 public:
  BatchAnswers(Reply reply, const std::shared_ptr<client::ReplyGate>& gate)
      : reply_(std::move(reply)) {
    if (gate) gathered_.emplace(gate);
  }

  // The serial its calls' turns name at the gate, 0 without one.
  std::uint64_t serial() const { return gathered_ ? gathered_->serial() : 0; }

  // Makes room for the answer of the next element; returns its place.
  std::size_t expect() {
    ++outstanding_;
    answers_.emplace_back();
    return answers_.size() - 1;
  }
  // Called after the last expect(): from then on the batch may complete.
  void seal(bool answered) {
    answered_ = answered;
    arrive(std::nullopt, std::nullopt);
  }
  void arrive(std::optional<std::size_t> place, std::optional<std::string> answer) {
    if (place && answer) {
      if (gathered_) gathered_->gather(answer->capacity());
      answers_[*place] = std::move(answer);
    }
    if (--outstanding_ != 0 || !answered_) return;
    reply_(join());
    gathered_.reset();
  }

 private:
  // The array of the answers, made in one piece with room for its transport's line feed;
  // each answer is let go, and its memory given back, as it is copied in, so that the
  // batch is held about once.
  std::optional<std::string> join() {
    std::size_t size = 1;
    bool any = false;
    for (const auto& a : answers_) {
      if (a) size += a->size() + 1;
      any = any || a.has_value();
    }
    if (!any) return std::nullopt;
    std::string all;
    all.reserve(size + 1);
    for (auto& a : answers_) {
      if (!a) continue;
      all += all.empty() ? '[' : ',';
      all += *a;
      const std::size_t let_go = a->capacity();
      a.reset();
      runtime::note_released(let_go);
    }
    all += ']';
    return all;
  }

  Reply reply_;
  std::optional<client::ReplyGate::Batch> gathered_;
  std::vector<std::optional<std::string>> answers_;
  std::size_t outstanding_ = 1;  // the seal
  bool answered_ = false;
};

}  // namespace

// Everything of a session, its tasks included, runs on its one loop: the loop orders the
// work, so nothing here needs a lock or a strand.
struct Session::State : std::enable_shared_from_this<Session::State> {
  State(asio::io_context& io, std::shared_ptr<const tools::ToolServer> server,
        std::shared_ptr<client::ReplyGate> gate)
      : io(io), server(std::move(server)), gate(std::move(gate)) {}

  // A session that ends with its last call is destroyed as that call's finish handler
  // is, before the task's frames have unwound: the signals it still keeps go to a later
  // step of the loop.
  ~State() {
    if (!finished_signals.empty()) runtime::post_to(io, [signals = std::move(finished_signals)] {});
  }

  asio::io_context& io;
  const std::shared_ptr<const tools::ToolServer> server;
  const std::shared_ptr<client::ReplyGate> gate;

  Phase phase = Phase::AwaitingInitialize;
  std::optional<std::string> failure;
  std::uint64_t next_serial = 0;
  std::unordered_map<std::uint64_t, Pending> pending;
  CallsById<std::string, std::uint64_t> pending_by_id;
  std::function<void()> on_drained;
  // The signals of calls that have finished. A task's frames unwind after its finish()
  // returns, in the same step of the loop, and its signal must outlive them; so it is kept
  // here until the session's next step that does not run inside a finish() (a reply or
  // the drain handler may call back into the session).
  std::vector<std::shared_ptr<asio::cancellation_signal>> finished_signals;
  int finishing = 0;  // finish() calls under way on the stack

  void drop_finished_signals() {
    if (finishing == 0) finished_signals.clear();
  }

  Intake refuse(std::string_view why) {
    phase = Phase::Failed;
    failure = std::string(why);
    return Intake::Refused;
  }

  // Until the handshake completes: the agent may ping, and a client that probes with a
  // method of a later revision must get an error answer to fall back on, so requests are
  // answered from the dispatch table (any method other than "ping" that the table holds
  // is refused as not initialized yet), and notifications are ignored. The handshake
  // itself is an "initialize" request first, then the initialized notification. What
  // MCP never allows there ends the session: a line that is no JSON-RPC message, a
  // batch, an answer to nothing, and an "initialize" the server cannot take.
  Intake handshake(Phase at, std::optional<json>&& value, const Reply& reply) {
    Message message = value ? classify(std::move(*value)) : Message{Malformed{nullptr}};
    std::string_view refusal =
        at == Phase::AwaitingInitialize ? kNoInitializeRequest : kNoInitializedNotification;
    bool first = at == Phase::AwaitingInitialize;
    if (auto* notification = std::get_if<Notification>(&message)) {
      if (first && notification->method == "initialize") return refuse(refusal);
      if (!first && notification->method == "notifications/initialized") phase = Phase::Serving;
      return Intake::Unanswered;
    }
    auto* request = std::get_if<Request>(&message);
    if (request == nullptr) return refuse(refusal);
    if (first && request->method == "initialize") {
      if (!is_initialize_params(request->params)) return refuse(refusal);
      wire::AnswerJson info = server->get_info();
      info["protocolVersion"] =
          negotiated_version((*request->params)["protocolVersion"].get<std::string>(),
                             info.value("protocolVersion", std::string()));
      phase = Phase::AwaitingInitialized;
      reply(result_text(request->id, info));
      return Intake::Answered;
    }
    Decision decision =
        dispatch_before_serving(*server, request->method, std::move(request->params));
    answer_now(request->id, decision, reply);
    return Intake::Answered;
  }

  // Answers a decision that needs no task; false for a tool call.
  static bool answer_now(const json& id, const Decision& decision, const Reply& reply) {
    if (auto* result = std::get_if<wire::AnswerJson>(&decision)) {
      reply(result_text(id, *result));
      return true;
    }
    if (auto* error = std::get_if<wire::RpcError>(&decision)) {
      reply(error_text(id, error->code, error->message));
      return true;
    }
    return false;
  }

  Intake receive(std::optional<json>&& value, const Reply& reply, const Seats& seats) {
    drop_finished_signals();
    Phase at = phase;
    if (at == Phase::AwaitingInitialize || at == Phase::AwaitingInitialized) {
      return handshake(at, std::move(value), reply);
    }
    if (at != Phase::Serving) return Intake::Unanswered;

    if (!value) {
      reply(error_text(nullptr, wire::kParseError, wire::kParseErrorText));
      return Intake::Answered;
    }
    if (!value->is_array()) return take(std::move(*value), reply, seats, 0);
    if (value->empty() || value->size() > kBatchLimit) {
      reply(error_text(nullptr, wire::kInvalidRequest,
                       value->empty() ? wire::kInvalidRequestText : kBatchTooLongText));
      return Intake::Answered;
    }
    auto batch = std::make_shared<BatchAnswers>(reply, gate);
    bool answered = false;
    for (auto& element : *value) {
      std::size_t place = batch->expect();
      auto answer = [batch, place](std::optional<std::string> a) {
        batch->arrive(place, std::move(a));
      };
      if (take(std::move(element), answer, seats, batch->serial()) == Intake::Answered) {
        answered = true;
      } else {
        batch->arrive(place, std::nullopt);
      }
    }
    batch->seal(answered);
    return answered ? Intake::Answered : Intake::Unanswered;
  }

  // One message of the serving phase; `batch` is the gate's serial of the batch it is an
  // element of (its tool call reads its reply as that batch's), 0 for none.
  Intake take(json&& value, Reply reply, const Seats& seats, std::uint64_t batch) {
    Message message = classify(std::move(value));
    if (auto* request = std::get_if<Request>(&message)) {
      start(std::move(*request), std::move(reply), seats, batch);
      return Intake::Answered;
    }
    if (auto* malformed = std::get_if<Malformed>(&message)) {
      reply(error_text(malformed->id, wire::kInvalidRequest, wire::kInvalidRequestText));
      return Intake::Answered;
    }
    if (auto* notification = std::get_if<Notification>(&message)) notice(*notification);
    return Intake::Unanswered;
  }

  void notice(const Notification& notification) {
    if (notification.method != "notifications/cancelled" || !notification.params ||
        !notification.params->is_object()) {
      return;
    }
    auto id = notification.params->find("requestId");
    if (id == notification.params->end() || !(id->is_string() || id->is_number_integer())) {
      return;
    }
    pending_by_id.each(id->dump(), [&](std::uint64_t serial) { abandon(pending.at(serial)); });
  }

  // The cancellation is emitted from a handler of its own, never inside the caller's
  // walk over the pending calls.
  void abandon(Pending& entry) {
    if (entry.finished || entry.abandoned) return;
    entry.abandoned = true;
    runtime::post_to(io,
                     [signal = entry.signal] { signal->emit(asio::cancellation_type::terminal); });
  }

  // Requests other than tool calls are answered at once; a tool call runs as a task of
  // its own on the session's loop, and may wait minutes for a person.
  void start(Request request, Reply reply, const Seats& seats, std::uint64_t batch) {
    Decision decision = dispatch(*server, request.method, std::move(request.params));
    if (answer_now(request.id, decision, reply)) return;
    auto& call = std::get<ToolCall>(decision);
    std::uint64_t serial = next_serial++;
    std::optional<CallSeat> seat;
    if (seats) {
      seat = seats([&io = io, self = weak_from_this(), serial] {
        runtime::post_to(io, [self, serial] {
          if (auto state = self.lock()) state->end(serial);
        });
      });
      if (!seat) {
        reply(error_text(request.id, wire::kTransportError, kTooManyCallsText));
        return;
      }
    }
    auto signal = std::make_shared<asio::cancellation_signal>();
    std::string key = request.id.dump();
    auto placed = pending.try_emplace(serial, std::move(request.id), key, std::move(reply), signal,
                                      gate, batch, std::move(seat));
    const client::CallContext context{&placed.first->second.turn};
    pending_by_id.add(key, serial);
    // The task's frame holds its completion handler: the answer's id and destination wait
    // in the table instead.
    asio::co_spawn(io,
                   server->call_tool(std::move(call.name), std::move(call.arguments),
                                     call.task_requested, context),
                   asio::bind_cancellation_slot(
                       signal->slot(), [self = shared_from_this(), serial](
                                           std::exception_ptr error, wire::CallOutcome outcome) {
                         self->finish(serial, error, std::move(outcome));
                       }));
  }

  // Another call needs this one's seat: its TUI exchange is closed, and it is answered
  // that it was ended. Runs in a handler of its own, so the cancellation is emitted here:
  // whatever the call's task ends with from now on comes of it.
  void end(std::uint64_t serial) {
    auto found = pending.find(serial);
    if (found == pending.end()) return;
    Pending& entry = found->second;
    if (entry.finished || entry.abandoned || entry.ended) return;
    entry.ended = true;
    std::shared_ptr<asio::cancellation_signal> signal = entry.signal;
    signal->emit(asio::cancellation_type::terminal);
  }

  // Runs on the session's loop when the call's task has ended.
  void finish(std::uint64_t serial, std::exception_ptr error, wire::CallOutcome outcome) {
    drop_finished_signals();
    ++finishing;
    struct Done {
      int& finishing;
      ~Done() { --finishing; }
    } done{finishing};
    // The agent only learns that the call failed; the reason goes to the log.
    if (error) log::failure(kToolCallFailed, error);
    Pending& entry = pending.at(serial);
    entry.finished = true;
    bool answer = !entry.abandoned;
    json id = std::move(entry.id);
    Reply reply = std::move(entry.reply);
    if (!answer) {
      reply(std::nullopt);
    } else if (entry.ended) {
      reply(error_text(id, wire::kTransportError, kEndedForRoomText));
    } else if (error) {
      reply(error_text(id, wire::kInternalError, wire::kInternalErrorText));
    } else if (auto* result = std::get_if<wire::AnswerJson>(&outcome)) {
      reply(result_text(id, *result));
      wire::release_tree(*result);
    } else {
      const auto& rpc = std::get<wire::RpcError>(outcome);
      reply(error_text(id, rpc.code, rpc.message));
    }
    // The answer is with the transport now, which has held the gate if it must.
    entry.turn.give_back();

    auto node = pending.extract(serial);
    pending_by_id.remove(node.mapped().id_key, serial);
    finished_signals.push_back(std::move(node.mapped().signal));
    if (pending.empty() && on_drained) std::exchange(on_drained, nullptr)();
  }

  std::optional<std::string> close(std::function<void()> drained) {
    std::optional<std::string> result;
    if (phase == Phase::AwaitingInitialize) failure = std::string(kClosedBeforeInitialize);
    if (phase == Phase::AwaitingInitialized) failure = std::string(kClosedBeforeInitialized);
    if (phase != Phase::Serving && phase != Phase::Closed) result = failure;
    phase = Phase::Closed;
    for (auto& [serial, entry] : pending) abandon(entry);
    if (!pending.empty()) {
      if (!on_drained) {
        on_drained = std::move(drained);
      } else if (drained) {
        on_drained = [first = std::move(on_drained), second = std::move(drained)] {
          first();
          second();
        };
      }
      return result;
    }
    if (drained) drained();
    return result;
  }
};

Session::Session(asio::io_context& io, std::shared_ptr<const tools::ToolServer> server,
                 std::shared_ptr<client::ReplyGate> gate)
    : state_(std::make_shared<State>(io, std::move(server), std::move(gate))) {}

Session::~Session() { state_->close(nullptr); }

Session::Intake Session::receive(std::string_view text, Reply reply, const Seats& seats) {
  std::optional<json> message = wire::read_message(text);
  Intake intake = state_->receive(std::move(message), reply, seats);
  if (message) wire::release_tree(*message);  // what the calls did not take
  return intake;
}

Session::Intake Session::receive(json message, Reply reply, const Seats& seats) {
  std::optional<json> taken(std::move(message));
  Intake intake = state_->receive(std::move(taken), reply, seats);
  if (taken) wire::release_tree(*taken);
  return intake;
}

std::optional<std::string> Session::close(std::function<void()> on_drained) {
  return state_->close(std::move(on_drained));
}

bool Session::serving() const { return state_->phase == Phase::Serving; }

std::optional<std::string> Session::failure() const { return state_->failure; }

}  // namespace zorl::mcp
