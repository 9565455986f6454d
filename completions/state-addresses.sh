# Prints the resource addresses of the state copy that Terraform caches in the working directory,
# one a line, each once. Only the file is read: Terraform is not started and AWS is not asked.
# Prints nothing when the file is missing, not a regular file, unreadable or larger than 8 MiB.
# Valid in bash and zsh.
#
# sed breaks the JSON at every bracket, brace, colon and comma, which keeps the work linear even on
# a state written as one line; awk joins back the strings that held such a character (an odd count
# of unescaped quotes opens or closes one), follows the nesting and reads both layouts Terraform
# has written:
#   up to 0.11: "modules": [{"path": ["root", "net"], "resources": {"aws_vpc.main": ...}}]
#   0.12 on:    "resources": [{"module": "module.net", "mode": "managed", "type": "aws_vpc",
#                              "name": "main", ...}]
# A count index (aws_instance.web.0 in the old layout) is left off: -target takes the resource.
_kavrel_state_addresses() {
  local state="${TF_DATA_DIR:-.terraform}/terraform.tfstate"
  [[ -f $state && -r $state ]] || return 0
  # A state this large would keep a Tab waiting for many seconds: no addresses then. wc takes a
  # regular file's size without reading it.
  local size
  size=$(wc -c <"$state" 2>/dev/null) || return 0
  ((size <= 8388608)) || return 0
  LC_ALL=C sed 's/[][{}:,]/\n&\n/g' -- "$state" 2>/dev/null | LC_ALL=C awk '
    function unquote(s) {
      s = substr(s, 2, length(s) - 2)
      gsub(/\\\\/, "\001", s)
      gsub(/\\"/, "\"", s)
      gsub(/\001/, "\\", s)
      return s
    }
    function emit(address) {
      if (address != "" && !(address in seen)) {
        seen[address] = 1
        print address
      }
    }
    function open(k) {
      depth++
      kind[depth] = k
      key[depth] = ""
      wantkey[depth] = (k == "o")
      index_at[depth] = 0
      if (depth == 3) {
        prefix = ""
        count = 0
        split("", field)
      }
    }
    function close_container(i, r) {
      if (depth == 3 && kind[3] == "o" && kind[2] == "a") {
        if (key[1] == "modules") {
          for (i = 1; i <= count; i++) {
            r = names[i]
            sub(/\.[0-9]+$/, "", r)
            emit(prefix r)
          }
        } else if (key[1] == "resources" && field["type"] != "" && field["name"] != "") {
          r = field["type"] "." field["name"]
          if (field["mode"] == "data") r = "data." r
          if (field["module"] != "") r = field["module"] "." r
          emit(r)
        }
      }
      if (depth > 0) depth--
    }
    function scalar(v) {
      if (depth == 4 && key[1] == "modules" && key[3] == "path" && kind[4] == "a" && index_at[4] > 0)
        prefix = prefix "module." v "."
      else if (depth == 3 && key[1] == "resources" && kind[2] == "a")
        field[key[3]] = v
    }
    function token(t) {
      gsub(/^[ \t\r]+|[ \t\r]+$/, "", t)
      if (t == "") return
      if (t == "{" || t == "[") { open(t == "{" ? "o" : "a"); return }
      if (t == "}" || t == "]") { close_container(); return }
      if (t == ":") { wantkey[depth] = 0; return }
      if (t == ",") {
        if (kind[depth] == "o") wantkey[depth] = 1
        else index_at[depth]++
        return
      }
      if (substr(t, 1, 1) == "\"") t = unquote(t)
      if (depth > 0 && kind[depth] == "o" && wantkey[depth]) {
        key[depth] = t
        if (depth == 4 && key[1] == "modules" && key[3] == "resources") names[++count] = t
      } else {
        scalar(t)
      }
    }
    {
      odd = 0
      if (index($0, "\"")) {
        quotes = $0
        if (index(quotes, "\\")) gsub(/\\./, "", quotes)
        odd = gsub(/"/, "", quotes) % 2
      }
      if (instring) {
        text = text $0
        if (odd) { instring = 0; token(text) }
      } else if (odd) {
        instring = 1
        text = $0
      } else {
        token($0)
      }
    }
  ' 2>/dev/null
}
