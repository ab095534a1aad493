-- pandoc gives a table with long cells the whole text width and tbl adds
-- three columns' gap between cells, which pushes it past the right margin of
-- an 80-column terminal. Shrinking the columns by the gaps keeps it inside.
local text_width = 70
local gap = 3

function Table(tbl)
  local n = #tbl.colspecs
  local scale = (text_width - gap * (n - 1)) / text_width
  for _, colspec in ipairs(tbl.colspecs) do
    if type(colspec[2]) == "number" then
      colspec[2] = colspec[2] * scale
    end
  end
  return tbl
end
