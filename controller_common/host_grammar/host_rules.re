// The rules of the host command language that both controllers share, one
// per command. Each controller's scanner includes them between its own
// definitions and its own rules (qV_Commands_server.re for the four-channel
// controller); the includer defines the character classes they use:
//   x   channel letter        sl  selection (S or X)   o  on/off (N or F)
//   n   decimal number        wc  one label character  q  port letter
//   t   text up to the line end, g one CSS group.
"\x00" { return; }
*      { continue; }

// Channel switching and levels.
"C" x "N"        { ops.set_chan_on(port, c.byte(1)); continue; }
"C" x "F"        { ops.set_chan_off(port, c.byte(1)); continue; }
"C" x "S"        { ops.select_chan(port, c.byte(1)); continue; }
"C" x "X"        { ops.deselect_chan(port, c.byte(1)); continue; }
"C" x "P"        { ops.pulse_chan(port, c.byte(1)); continue; }
"C" x "+"        { ops.inc_chan_level(port, c.byte(1)); continue; }
"C" x "-"        { ops.dec_chan_level(port, c.byte(1)); continue; }
"C" x "I" n      { ops.set_chan_level(port, c.byte(1), static_cast<int>(c.number(3))); continue; }
"CSS" g+         { velk::cut_argument(cur); ops.parse_CSS(port, c.text(3)); continue; }
"PREF:" t        { ops.set_preference(port, c.text(5)); continue; }

// State reports and queries.
"C?"             { ops.chans_query(port); continue; }
"C" x "?"        { ops.chan_state_query(port, c.byte(1)); continue; }
"CSS?"           { ops.send_CSS_report(port); continue; }
"XLIVE=YES"      { ops.set_live(port, 1); continue; }
"XLIVE=NO"       { ops.set_live(port, 0); continue; }
"T?"             { ops.telemetry(port, 1); continue; }
"TX"             { ops.telemetry(port, 0); continue; }
"CURRENTS"       { ops.report(port, rc::kCurrents); continue; }
"LAMBDAS"        { ops.report(port, rc::kLabels); continue; }
"LAMS"           { ops.report(port, rc::kLams); continue; }
"USAGES"         { ops.report(port, rc::kUsages); continue; }
"V?"             { ops.report(port, rc::kDisplay); continue; }
"XMODEL"         { ops.report(port, rc::kModel); continue; }
"XSERIAL"        { ops.report(port, rc::kSerial); continue; }
"XVER"           { ops.report(port, rc::kVersions); continue; }
"XREAD"          { ops.report(port, rc::kIdentity); continue; }
"XFW_POD"        { ops.report(port, rc::kPodFirmware); continue; }
"XHW_POD"        { ops.report(port, rc::kPodHardware); continue; }
"OPTION:" n "?"  { ops.report_option(port, c.number16(7)); continue; }
"PORT:" q "?"    { ops.set_port(port, c.byte(5), '?'); continue; }

// Settings, presets and installation.
"OPTION:" n "=ON"  { ops.change_option(port, c.number16(7), 1); continue; }
"OPTION:" n "=OFF" { ops.change_option(port, c.number16(7), 0); continue; }
"PORT:" q "=ON"  { ops.set_port(port, c.byte(5), 1); continue; }
"PORT:" q "=OFF" { ops.set_port(port, c.byte(5), 0); continue; }
"VBL+"           { ops.inc_backlight(port); continue; }
"VBL-"           { ops.dec_backlight(port); continue; }
"VBL" n          { ops.set_backlight(port, c.number8(3)); continue; }
"VCN+"           { ops.inc_contrast(port); continue; }
"VCN-"           { ops.dec_contrast(port); continue; }
"VCN" n          { ops.set_contrast(port, c.number8(3)); continue; }
"SAVE"           { ops.save(port); continue; }
"XCOMMIT"        { ops.save(port); continue; }
"XVIRGIN"        { ops.restore_factory_settings(port); continue; }
"XLOCK"          { ops.lock_Sys_data(port); continue; }
"XFW_POD=" t     { ops.store(port, sc::kPodFirmware, c.text(8)); continue; }
"XHW_POD=" t     { ops.store(port, sc::kPodHardware, c.text(8)); continue; }
"STOP"           { ops.stop(port); continue; }
"RESET"          { ops.reset(port); continue; }
"QUIT"           { ops.quit(port); continue; }

// Factory commands; the operations check the factory lock.
"XMODEL=" wc     { ops.set_model(port, c.byte(7)); continue; }
"XMADE=" t       { velk::cut_argument(cur); ops.store(port, sc::kMade, c.text(6)); continue; }
"XSERIAL=" t     { velk::cut_argument(cur); ops.store(port, sc::kSerial, c.text(8)); continue; }

// Parser modes.
"NORMAL"         { ops.select_parser(port, pm::kNormal); continue; }
"MONITOR"        { ops.select_parser(port, pm::kMonitor); continue; }
"DIAG"           { ops.select_parser(port, pm::kDiagnostics); continue; }
