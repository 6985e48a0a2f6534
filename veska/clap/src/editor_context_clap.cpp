// The editor context that set_parent hands an opening editor: the instance's shared objects
// behind the eleven operations.

#include <utility>

#include "veska/clap/gui_slot.hpp"
#include "veska/clap/instance.hpp"

namespace veska {

EditorContext ClapInstance::make_editor_context() {
    const HostProxy* host = &host_;
    const GuiSlot* gui = &gui_;
    std::shared_ptr<Params> params = params_;
    std::shared_ptr<EditQueue> queue = edit_queue_;
    std::shared_ptr<std::atomic<bool>> values_changed = values_changed_;
    std::shared_ptr<MeterSlots> meters = meters_;
    std::shared_ptr<CustomStateSlot> custom_state = custom_state_;
    std::shared_ptr<StateQueue> state_queue = state_queue_;
    std::shared_ptr<TransportCell> transport = transport_;

    // CLAP allows request_flush and request_callback from any thread, so the window thread calls
    // them directly.
    auto ops = std::make_shared<EditorContextOps>();
    ops->begin_edit = [queue, host](std::uint32_t id) {
        queue->push({ParamEditMessage::BEGIN, id, 0.0});
        host->params_request_flush();
    };
    ops->set_value = [params, queue, values_changed, host](std::uint32_t id, double normalized) {
        // The value takes effect now; the message only tells the host.
        params->set_normalized(id, normalized);
        const double plain = params->get_plain(id).value_or(0.0);
        queue->push({ParamEditMessage::VALUE, id, plain});
        host->params_request_flush();
        // One main-thread callback per burst of edits: on_main_thread swaps the flag back.
        if (!values_changed->exchange(true, std::memory_order_acq_rel)) {
            host->request_callback();
        }
    };
    ops->end_edit = [queue, host](std::uint32_t id) {
        queue->push({ParamEditMessage::END, id, 0.0});
        host->params_request_flush();
    };
    ops->request_resize = [host, gui](std::uint32_t width, std::uint32_t height) {
        return request_host_resize(*host, {width, height}, gui->scale());
    };
    ops->get_normalized = [params](std::uint32_t id) {
        return params->get_normalized(id).value_or(0.0);
    };
    ops->get_value = [params](std::uint32_t id) { return params->get_plain(id).value_or(0.0); };
    ops->format_value = [params](std::uint32_t id) { return format_current_value(*params, id, 1); };
    ops->meter = [meters](std::uint32_t id) { return meters->get(id); };
    ops->custom_state = [custom_state] {
        return custom_state->read().value_or(std::vector<std::uint8_t>{});
    };
    ops->set_custom_state = [state_queue](std::vector<std::uint8_t> bytes) {
        StateMessage message;
        message.custom_state = std::move(bytes);
        state_queue->push(std::move(message));
    };
    ops->transport = [transport] { return transport->read().value_or(Transport{}); };

    return EditorContext(std::move(ops), std::move(params));
}

} // namespace veska
