// The toolkit's draw data into the adapter's paint list, with the reserved shape slots spliced in.
#include "gui_context_impl.hpp"

#include <algorithm>

namespace veska {
// Walks ImGui's draw lists in order, copies their vertices and indices into one shared buffer, and
// cuts the index stream wherever a shape slot was reserved so that the slot's geometry is painted
// at that point.
void GuiContext::Impl::convert_output(FullOutput& out) {
    PaintList& paint = out.paint;
    const ImDrawData* dd = ImGui::GetDrawData();
    auto push_command = [&paint](Rect clip, TextureId tex, std::uint32_t first,
                                 std::uint32_t count) {
        if (count == 0) {
            return;
        }
        if (!paint.commands.empty()) {
            DrawCommand& last = paint.commands.back();
            // Merging needs the same texture and clip and index ranges that touch: a command at 0
            // with 6 indices takes in one starting at 6. Paint order is unchanged and there are
            // fewer draw calls.
            if (last.texture == tex && last.clip_rect == clip &&
                last.index_offset + last.index_count == first) {
                last.index_count += count;
                return;
            }
        }
        paint.commands.push_back({clip, tex, first, count});
    };
    auto to_clip = [dd](const ImVec4& c) {
        const ImVec2 o = dd != nullptr ? dd->DisplayPos : ImVec2(0, 0);
        return Rect{{c.x - o.x, c.y - o.y}, {c.z - o.x, c.w - o.y}};
    };
    auto append_vertices = [&paint](const ImDrawVert* v, std::size_t n) {
        // Taken before the copy, so it is the place of the first new vertex, to which the callers'
        // local indices are added.
        const auto base = static_cast<std::uint32_t>(paint.vertices.size());
        paint.vertices.reserve(paint.vertices.size() + n);
        for (std::size_t i = 0; i < n; ++i) {
            // ImGui packs the colour into one integer; its own shift constants pick out the
            // channels, so the byte order it was built with does not matter.
            const ImU32 c = v[i].col;
            const Color32 straight{static_cast<std::uint8_t>(c >> IM_COL32_R_SHIFT),
                                   static_cast<std::uint8_t>(c >> IM_COL32_G_SHIFT),
                                   static_cast<std::uint8_t>(c >> IM_COL32_B_SHIFT),
                                   static_cast<std::uint8_t>(c >> IM_COL32_A_SHIFT)};
            paint.vertices.push_back(
                {from_im(v[i].pos), from_im(v[i].uv),
                 Color32::from_rgba_unmultiplied(straight.r, straight.g, straight.b, straight.a)});
        }
        return base;
    };
    // Copies the indices in [from, to), shifted to the shared vertex buffer: local index 3 with
    // base 100 becomes 103. The command is pushed only after the whole range has passed the check.
    auto emit_range = [&](const ImDrawIdx* idx, std::uint32_t vertex_base, std::uint32_t from,
                          std::uint32_t to, Rect clip, TextureId tex, std::uint32_t vertex_count) {
        const auto first = static_cast<std::uint32_t>(paint.indices.size());
        for (std::uint32_t i = from; i < to; ++i) {
            const std::uint32_t local = idx[i];
            // Out-of-range indices cannot come from the toolkit; drop the whole triangle list
            // rather than let the renderer read outside the vertex buffer.
            if (local >= vertex_count) {
                paint.indices.resize(first);
                return;
            }
            paint.indices.push_back(vertex_base + local);
        }
        push_command(clip, tex, first, to - from);
    };
    auto emit_slot = [&](const ShapeSlot& slot) {
        // A slot that was reserved but never set, or whose shape produced nothing, paints nothing.
        if (!slot.filled || slot.vertices.empty()) {
            return;
        }
        const std::uint32_t base = append_vertices(slot.vertices.data(), slot.vertices.size());
        for (const auto& cmd : slot.cmds) {
            // Indices count from the command's own vertex offset, so only the vertices after that
            // offset are in reach.
            const auto count = static_cast<std::uint32_t>(slot.vertices.size()) - cmd.vertex_offset;
            emit_range(slot.indices.data(), base + cmd.vertex_offset, cmd.index_offset,
                       cmd.index_offset + cmd.count, to_clip(cmd.clip),
                       from_imgui_texture(cmd.texture), count);
        }
    };

    std::vector<const ShapeSlot*> pending;
    if (dd != nullptr) {
        for (int n = 0; n < dd->CmdListsCount; ++n) {
            const ImDrawList* list = dd->CmdLists[n];
            pending.clear();
            for (const auto& s : slots) {
                if (s.list == list) {
                    pending.push_back(&s);
                }
            }
            // Slots at the same offset must keep the order they were reserved in. When a frame
            // directly holds another frame, the outer slot comes first and so stays beneath the
            // inner one.
            std::stable_sort(pending.begin(), pending.end(),
                             [](const ShapeSlot* a, const ShapeSlot* b) {
                                 return a->index_offset < b->index_offset;
                             });
            const std::uint32_t base = append_vertices(
                list->VtxBuffer.Data, static_cast<std::size_t>(list->VtxBuffer.Size));
            // Carries on across commands, so each slot is emitted once.
            std::size_t si = 0;
            for (const ImDrawCmd& cmd : list->CmdBuffer) {
                if (cmd.UserCallback != nullptr) {
                    continue;
                }
                const std::uint32_t start = cmd.IdxOffset;
                const std::uint32_t end = cmd.IdxOffset + cmd.ElemCount;
                const auto vcount =
                    static_cast<std::uint32_t>(list->VtxBuffer.Size) - cmd.VtxOffset;
                std::uint32_t cur = start;
                // Splits the command at each slot inside it. For a command over indices 0 to 300
                // and a slot at 120, it emits 0 to 120, then the slot, then 120 to 300.
                while (si < pending.size() && pending[si]->index_offset < end) {
                    // A slot whose offset lies before the current position, for instance within a
                    // skipped callback command, is emitted here without going back.
                    const std::uint32_t at = std::max(pending[si]->index_offset, cur);
                    if (at > cur) {
                        emit_range(list->IdxBuffer.Data, base + cmd.VtxOffset, cur, at,
                                   to_clip(cmd.ClipRect), from_imgui_texture(cmd.TextureId),
                                   vcount);
                        cur = at;
                    }
                    emit_slot(*pending[si]);
                    ++si;
                }
                if (cur < end) {
                    emit_range(list->IdxBuffer.Data, base + cmd.VtxOffset, cur, end,
                               to_clip(cmd.ClipRect), from_imgui_texture(cmd.TextureId), vcount);
                }
            }
            // Slots at the very end of the list, such as a frame whose content drew nothing, have
            // no later index to trigger them.
            for (; si < pending.size(); ++si) {
                emit_slot(*pending[si]);
            }
        }
    }
}

} // namespace veska
